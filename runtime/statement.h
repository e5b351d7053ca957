// The two shapes in which the run meets a failure: a statement, which ends
// with its own arithmetic check, and a call of an operation that can fail,
// which gives the failure the location of the call.
#pragma once

#include <new>
#include <utility>

#include "runtime/arithmetic.h"
#include "runtime/errors.h"

namespace autocor {

// Calls `operation` at the run's call point `at`. A failure that the
// operation raises is reported at `at` unless it already carries a location;
// memory that the host cannot give the operation is error 7 there.
template <class Operation>
decltype(auto) callAt(Location at, Operation&& operation) {
    try {
        return std::forward<Operation>(operation)();
    } catch (RunFailure& failure) {
        if (!failure.located) {
            failure.location = at;
            failure.located = true;
        }
        throw;
    } catch (const std::bad_alloc&) {
        throw RunFailure{code::outOfMemory, at, true};
    }
}

// Runs `body` as one statement whose end-of-statement check is `check`. An
// arithmetic exception of the statement that is still waiting for its check
// when an operation of the same statement fails is reported instead of that
// operation's code, at the statement's check.
template <class Body>
void statement(Location check, Body&& body) {
    try {
        std::forward<Body>(body)();
    } catch (RunFailure& failure) {
        if (pendingArithmeticError != 0) {
            failure = RunFailure{takePendingArithmetic(), check, true};
        }
        throw;
    }
    checkArithmetic(check);
}

}  // namespace autocor
