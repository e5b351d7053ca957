// The files of a run: the correlogram read, the image written and the
// temporary correlogram of --series. Each failure is a refusal in the
// words "NAME: cause", the cause the system's words for the errno
// (strerror, as autocor gives them), NAME as the user gave it.
//
// The image is written as autocor writes its files, where its name leads:
// through a symbolic link (a chain of at most 40, a loop refused as
// "Too many levels of symbolic links") to the file it names, made when it
// does not exist yet, the link kept. A regular file (or a new one) gets a
// temporary file beside it, in the directory the links lead to,
// `.autocor-plot.XXXXXX`, made before anything is drawn and renamed onto it
// once the image is complete, with the mode (and, where the system allows,
// the owner) of the file it replaces, or for a new one the mode that the
// umask leaves of 0666. So a failed run leaves the old image as it was and
// no partial one; a hard link to the old image keeps the old picture, as
// with every rename. Any other file (a device, a FIFO) is written into, and
// a name of one of this process's descriptors (/dev/stdout through a link,
// host/files/descriptor_names.h) into that descriptor.
#pragma once

#include <string>
#include <string_view>

namespace autocor::plot {

class ImageFile {
public:
    // Checks where `name` leads and makes the temporary file; refused when
    // the image cannot be written there.
    explicit ImageFile(std::string name);
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // Writes the whole image and puts it in place.
    void write(std::string_view bytes);

private:
    std::string name_;        // as given
    std::string target_;      // where the links lead
    std::string temporary_;   // beside the target; empty once renamed, or when written into
    int descriptor_ = -1;     // the temporary file's, or the descriptor written into
    bool ownDescriptor_ = true;
    unsigned mode_ = 0;       // for the image in place
    long owner_ = -1, group_ = -1;   // of the file replaced; -1: a new file
};

// A file in TMPDIR (else /tmp), removed when it goes: the correlogram of
// --series. Refused as "DIRECTORY: cause".
class TemporaryFile {
public:
    TemporaryFile();
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
};

// A correlogram to read, opened at once (a FIFO without its writer too:
// its reads wait for one); "-" is the standard input. Refused, with
// `name` in the words, when it cannot be opened or is a directory.
class InputFile {
public:
    explicit InputFile(std::string name);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // All of it, to its end.
    std::string readAll();

private:
    std::string name_;
    int descriptor_ = -1;
};

// Writes all of `bytes` on standard output. A failure is refused as
// "standard output: cause"; a reader gone away (EPIPE) ends the run
// quietly with status 141.
void writeStandardOutput(std::string_view bytes);

// The help or version text on standard output; a failure told as
// "write error: cause" (status 1), as autocor tells it.
int showText(std::string_view text);

}  // namespace autocor::plot
