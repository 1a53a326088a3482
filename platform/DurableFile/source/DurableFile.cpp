/*
 * Creates, copies and flushes files so that a reader meets only complete content. Copies and text
 * writes all funnel into writeFile, which sends a stream through DescriptorBuffer into a temporary
 * file, flushes that file, renames it and then flushes the folder. The temporary name carries the
 * writer's process number; temporaryFor builds it and writerOf parses it back for the clean-up, so
 * the two must change together. System errors travel as errno values, retried on EINTR, until
 * failErrno turns them into text. The state shared between threads is atomic: the moment hook and
 * the counter for temporary names.
 */
#include "DurableFile/DurableFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <streambuf>
#include <system_error>
#include <vector>

namespace durable {

namespace fs = std::filesystem;

namespace {

std::atomic<MomentHook> g_momentHook{nullptr};

void reach(Moment moment, const fs::path& target)
{
    // The pointer is loaded once, so the null test and the call use the same hook even if another
    // thread replaces it in between.
    if (const MomentHook hook = g_momentHook.load()) hook(moment, target);
}

// The result is false in every case, so a caller can report and leave in one return statement.
bool fail(std::string* error, const std::string& text)
{
    if (error) *error = text;
    return false;
}

// The code comes in by value, because building the message or cleaning up may change errno.
bool failErrno(std::string* error, const std::string& what, const fs::path& file, int code)
{
    return fail(error, what + " " + file.string() + ": " + std::strerror(code));
}

// Closes a descriptor when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // The result of close(2): 0, or the error it reports.
    int close()
    {
        const int fd = m_fd;
        // The descriptor is forgotten before closing, so the destructor cannot close the same
        // number again after another thread has been given it.
        m_fd = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

// An output buffer over a descriptor that keeps the first write error.
class DescriptorBuffer : public std::streambuf {
public:
    DescriptorBuffer(int fd, const fs::path& target) : m_fd(fd), m_target(target), m_buffer(1 << 16)
    {
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    }
    int error() const { return m_error; }

protected:
    // Called when the buffer is full. After a successful drain the buffer is empty, so there is
    // room to store c; not_eof keeps the result distinct from the failure value even when c itself
    // is eof.
    int_type overflow(int_type c) override
    {
        if (!drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    // Writes out what is buffered, going on after short writes. The first error sticks: later
    // calls write nothing and fail, and the buffer is reset either way. A content of 150000 bytes
    // goes out as blocks of 65536, 65536 and, at the flush, 18928 bytes, reaching blockWritten
    // three times.
    bool drain()
    {
        const char* p = pbase();
        const char* end = pptr();
        while (m_error == 0 && p < end) {
            const ssize_t n = ::write(m_fd, p, static_cast<std::size_t>(end - p));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) m_error = n < 0 ? errno : ENOSPC;
            else p += n;
        }
        if (m_error == 0 && end > pbase()) reach(Moment::blockWritten, m_target);
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
        return m_error == 0;
    }

    int m_fd;
    // A reference, so the target path must outlive the buffer; writeFile's parameter does.
    const fs::path& m_target;
    std::vector<char> m_buffer;
    int m_error = 0;
};

// The process number separates processes and the counter separates the writes of one process.
// Appending to the full path keeps the file in the target's folder, since a rename cannot cross
// file systems.
fs::path temporaryFor(const fs::path& target)
{
    static std::atomic<unsigned> counter{0};
    fs::path name = target;
    name += "." + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".part";
    return name;
}

int fsyncRetrying(int fd)
{
    while (::fsync(fd) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

fs::path folderOf(const fs::path& file)
{
    const fs::path parent = file.parent_path();
    // A bare name such as "a.yml" has an empty parent, which cannot be opened; "." stands for the
    // current folder.
    return parent.empty() ? fs::path(".") : parent;
}

// The process that wrote the temporary file `name` of `target` ("<target
// name>.<process>-<n>.part"), or 0 when `name` is none of target's.
pid_t writerOf(const std::string& name, const std::string& target)
{
    const std::string_view prefix = target, suffix = ".part";
    if (name.size() <= prefix.size() + 1 + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name[prefix.size()] != '.' || !name.ends_with(suffix))
        return 0;
    // For the target "a.yml", "a.yml.123-4.part" has 16 characters, so the middle is the 5
    // characters from position 6, "123-4", and the writer is 123. Exactly one dash with digits on
    // both sides is accepted.
    const std::string middle = name.substr(prefix.size() + 1, name.size() - prefix.size() - 1 - suffix.size());
    const std::size_t dash = middle.find('-');
    if (dash == 0 || dash == std::string::npos || dash + 1 == middle.size() ||
        middle.find_first_not_of("0123456789-") != std::string::npos || middle.find('-', dash + 1) != std::string::npos)
        return 0;
    try {
        return static_cast<pid_t>(std::stol(middle.substr(0, dash)));
    } catch (const std::exception&) {
        // A number too large for stol counts as a foreign name, so the file is left alone.
        return 0;
    }
}

} // namespace

bool syncFolder(const fs::path& folder, std::string* error)
{
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return failErrno(error, "cannot open the folder", folder, errno);
    // Some file systems cannot sync a folder (EINVAL); their renames are kept anyway.
    if (const int code = fsyncRetrying(fd.get()); code != 0 && code != EINVAL)
        return failErrno(error, "cannot flush the folder", folder, code);
    return true;
}

bool syncFile(const fs::path& file, std::string* error)
{
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return failErrno(error, "cannot open", file, errno);
    if (const int code = fsyncRetrying(fd.get()); code != 0) return failErrno(error, "cannot flush", file, code);
    return true;
}

bool writeFile(const fs::path& target, const std::function<bool(std::ostream&)>& content, std::string* error)
{
    const fs::path part = temporaryFor(target);
    std::error_code ec;
    const auto discard = [&] { fs::remove(part, ec); };
    int code = 0;
    bool produced = false;
    {
        // O_EXCL makes an already existing file of this name an error instead of overwriting it.
        Descriptor fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (fd.get() < 0) return failErrno(error, "cannot write " + target.string() + ": cannot create", part, errno);
        DescriptorBuffer buffer(fd.get(), target);
        std::ostream out(&buffer);
        try {
            produced = content(out);
        } catch (...) {
            // Exceptions from the content pass on to the caller, after the temporary file is
            // removed; the destructor closes the descriptor.
            discard();
            throw;
        }
        // Pushes the last partly filled block out; the error is read only after this.
        out.flush();
        code = buffer.error();
        // The stream can have failed without a failed write, for instance when the content set its
        // error state, so a general I/O error is reported.
        if (code == 0 && produced && !out) code = EIO;
        // Must come before the rename, or a power loss could leave the target's name on content
        // that never reached the disk.
        if (code == 0 && produced) code = fsyncRetrying(fd.get());
        const int closed = fd.close();
        // An error of close counts too, but an earlier one is kept as the likelier cause.
        if (code == 0) code = closed;
    }
    if (!produced) {
        discard();
        return fail(error, "cannot write " + target.string() + ": its content could not be produced");
    }
    if (code != 0) {
        discard();
        return failErrno(error, "cannot write", target, code);
    }
    reach(Moment::temporaryComplete, target);
    if (::rename(part.c_str(), target.c_str()) != 0) {
        // Saved first, because removing the temporary file may overwrite errno.
        const int renameError = errno;
        discard();
        return failErrno(error, "cannot write " + target.string() + ": cannot rename", part, renameError);
    }
    reach(Moment::renamed, target);
    return syncFolder(folderOf(target), error);
}

bool writeText(const fs::path& target, std::string_view text, std::string* error)
{
    return writeFile(
        target, [text](std::ostream& out) { return static_cast<bool>(out.write(text.data(), static_cast<std::streamsize>(text.size()))); },
        error);
}

bool copyFile(const fs::path& source, const fs::path& target, std::string* error)
{
    std::ifstream in(source, std::ios::binary);
    if (!in) return failErrno(error, "cannot open", source, errno ? errno : ENOENT);
    bool readWhole = true;
    const bool written = writeFile(
        target,
        [&](std::ostream& out) {
            std::vector<char> block(1 << 16);
            // The last read usually falls short and sets the fail state, yet gcount still holds
            // its bytes: 100000 bytes arrive as 65536, then 34464, then 0, which ends the loop.
            while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
                if (!out.write(block.data(), in.gcount())) return false;
            readWhole = !in.bad();
            return readWhole;
        },
        error);
    // A read error replaces writeFile's message with the real cause; after a failed write
    // readWhole is still true and that message stays.
    if (!readWhole) return fail(error, "cannot read " + source.string());
    return written;
}

bool copyFolder(const fs::path& source, const fs::path& target, std::string* error)
{
    std::error_code ec;
    if (!fs::is_directory(source, ec)) return fail(error, "cannot copy " + source.string() + ": not a folder");
    std::vector<fs::path> folders{target};
    fs::create_directories(target, ec);
    if (!fs::is_directory(target, ec))
        return failErrno(error, "cannot make the folder", target, ec ? ec.value() : ENOTDIR);
    fs::recursive_directory_iterator it(source, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        // With source "/a" and target "/t", the entry "/a/b/c.yml" is copied to "/t/b/c.yml".
        const fs::path copy = target / it->path().lexically_relative(source);
        if (it->is_directory(ec)) {
            fs::create_directory(copy, ec);
            if (!fs::is_directory(copy, ec))
                return failErrno(error, "cannot make the folder", copy, ec ? ec.value() : ENOTDIR);
            // Remembered so that the folders are flushed after the walk, once their entries exist.
            folders.push_back(copy);
        } else if (it->is_regular_file(ec)) {
            if (!copyFile(it->path(), copy, error)) return false;
        } else {
            return fail(error, "cannot copy " + it->path().string() + ": neither a file nor a folder");
        }
    }
    if (ec) return failErrno(error, "cannot read the folder", source, ec.value());
    // The entries of the folders made, and the target's own in its parent.
    for (const fs::path& folder : folders)
        if (!syncFolder(folder, error)) return false;
    return syncFolder(folderOf(fs::absolute(target, ec)), error);
}

void removeLeftTemporaries(const fs::path& target)
{
    std::error_code ec;
    const std::string name = target.filename().string();
    const pid_t self = ::getpid();
    fs::directory_iterator it(folderOf(target), ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const pid_t writer = writerOf(it->path().filename().string(), name);
        // Zero means a foreign name, and kill would take it as a whole process group. Files of
        // this process are skipped because another thread may be writing them.
        if (writer <= 0 || writer == self) continue;
        std::error_code removeError;
        // Signal 0 sends nothing and only tests for the process. Only ESRCH proves it gone; a
        // refusal for lack of permission means it still runs, so its file stays.
        if (::kill(writer, 0) != 0 && errno == ESRCH) fs::remove(it->path(), removeError);
    }
}

void setMomentHook(MomentHook hook) { g_momentHook.store(hook); }

bool isTemporaryFile(const fs::path& file)
{
    const fs::path extension = file.extension();
    return extension == ".part" || extension == ".partial";
}

// Loops because pread may return fewer bytes than asked. A result of 0 is the end of the file and
// fails; a length of 0 succeeds without reading.
bool readAt(int fd, void* into, std::size_t length, std::uint64_t offset)
{
    auto* bytes = static_cast<unsigned char*>(into);
    while (length > 0) {
        const ssize_t got = ::pread(fd, bytes, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        offset += static_cast<std::uint64_t>(got);
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace durable
