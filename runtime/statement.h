// The two shapes in which the run meets a failure: a statement, which ends
// with its own arithmetic check, and a call of an operation that can fail,
// which gives the failure the location of the call (of the piece that
// failed, for an operation of pieces).
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <span>
#include <utility>

#include "runtime/arithmetic.h"
#include "runtime/errors.h"

namespace autocor {

// Calls `operation` at the run's call point `at`, one location for each
// piece of the operation (one for most; a line of a data file has one for
// each of its numbers, its zone and its line end). A failure that the
// operation raises is reported at the location of its piece (the last for
// a piece beyond them) unless it already carries a location; memory that
// the host cannot give the operation is error 7 at the first. This is the
// one place where an operation's failure gets its location.
template <class Operation>
decltype(auto) callAt(std::span<const Location> at, Operation&& operation) {
    try {
        return std::forward<Operation>(operation)();
    } catch (RunFailure& failure) {
        if (!failure.located) {
            failure.location = at[std::min<std::size_t>(failure.piece, at.size() - 1)];
            failure.located = true;
        }
        throw;
    } catch (const std::bad_alloc&) {
        throw RunFailure{code::outOfMemory, at.front(), true};
    }
}

template <class Operation>
decltype(auto) callAt(Location at, Operation&& operation) {
    return callAt(std::span<const Location>(&at, 1), std::forward<Operation>(operation));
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
