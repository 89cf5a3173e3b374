// The builder over files (BuildFiles, sfxbuild.h): the archive is read where it lies, a piece at a time,
// and the self-extractor and its volumes are written to temporary files beside where they go, renamed
// into place only once everything has succeeded. A refusal, a failed write or an interruption leaves
// nothing behind, and a file that stood at the target stays as it was until the new one replaces it.
// POSIX only: the library's Windows builds work in memory.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "archive.h"
#include "sfxbuild.h"

namespace sfxbuild {
namespace {

namespace fs = std::filesystem;

enum : uint64_t { LargestStub = 16 << 20 };

std::string SystemError(const std::string &what, const std::string &path, int code)
{
    return what + " " + path + ": " + strerror(code);
}

// Reads `count` bytes at `at` of the file `path`, open as `fd`.
void ReadAll(int fd, void *to, size_t count, uint64_t at, const std::string &path)
{
    uint8_t *out = static_cast<uint8_t *>(to);
    while (count) {
        const ssize_t got = pread(fd, out, count, off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw IoError(got < 0 ? SystemError("cannot read", path, errno)
                                  : "cannot read " + path + ": it ended early (changed while being read?)");
        out += got;
        at += uint64_t(got);
        count -= size_t(got);
    }
}

class FileInput : public Input {
public:
    explicit FileInput(const std::string &path) : path_(path)
    {
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd_ < 0 || fstat(fd_, &st) != 0)
            throw IoError(SystemError("cannot open", path, errno));
        if (!S_ISREG(st.st_mode))
            throw IoError("cannot read " + path + ": not a file");
        size_ = uint64_t(st.st_size);
    }
    ~FileInput() override { close(fd_); }
    uint64_t Size() const override { return size_; }
    void ReadAt(uint64_t at, void *to, size_t count) override { ReadAll(fd_, to, count, at, path_); }

private:
    std::string path_;
    int fd_ = -1;
    uint64_t size_ = 0;
};

// The temporary files of this run, for a signal handler to remove: pointers to their paths, which stay
// valid while registered.
const char *volatile pending[256];

void RemovePending(int signal)
{
    for (const char *volatile &path : pending)
        if (path)
            unlink(path);
    ::signal(signal, SIG_DFL);
    raise(signal);
}

// A file written to a temporary name in the folder of `target`.
class FileOutput : public Output {
public:
    explicit FileOutput(const fs::path &target) : target_(target)
    {
        // A link as the target: the file it leads to is replaced, as a plain write would replace it.
        std::error_code ec;
        if (fs::is_symlink(target_, ec) && fs::exists(target_, ec))
            target_ = fs::canonical(target_, ec);
        // Only a file is replaced: a device, a pipe or a folder would be swapped for one.
        struct stat st;
        if (stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            throw IoError("cannot write " + target_.string() + ": it is not a file (a device, a pipe or a folder)");
        const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
        temporary_ = (folder / (target_.filename().string() + ".sfxbuild-XXXXXX")).string();
        fd_ = mkstemp(&temporary_[0]);
        if (fd_ < 0)
            throw IoError(SystemError("cannot write", target_.string(), errno));
        for (const char *volatile &slot : pending) {
            if (!slot) {
                slot = temporary_.c_str();
                slot_ = &slot;
                break;
            }
        }
        buffer_.reserve(LargePiece);
    }
    ~FileOutput() override
    {
        if (fd_ >= 0) {
            close(fd_);
            unlink(temporary_.c_str());
        }
        if (slot_)
            *slot_ = nullptr;
    }

    void Put(const uint8_t *data, size_t count) override
    {
        written_ += count;
        if (buffer_.size() + count > LargePiece)
            Flush();
        if (count >= LargePiece)
            WriteAll(data, count, held_);
        else
            buffer_.insert(buffer_.end(), data, data + count);
        held_ = written_ - buffer_.size();
    }
    Input &Contents() override { return reader_; }
    void PatchAt(uint64_t at, const uint8_t *data, size_t count) override
    {
        Flush();
        WriteAll(data, count, at);
    }

    // The file in place: its bytes on the disk, then renamed to the target. Keeps the mode of the file
    // it replaces; a new one gets what the umask leaves of read and write for all.
    void Commit()
    {
        Flush();
        struct stat st;
        mode_t mode;
        if (stat(target_.c_str(), &st) == 0) {
            mode = st.st_mode & 07777;
        } else {
            const mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
        if (fchmod(fd_, mode) != 0 || fsync(fd_) != 0)
            throw IoError(SystemError("cannot write", target_.string(), errno));
        if (close(fd_) != 0) {
            fd_ = -1;
            unlink(temporary_.c_str());
            throw IoError(SystemError("cannot write", target_.string(), errno));
        }
        fd_ = -1;
        if (rename(temporary_.c_str(), target_.c_str()) != 0) {
            const int code = errno;
            unlink(temporary_.c_str());
            throw IoError(SystemError("cannot write", target_.string(), code));
        }
    }
    std::string Target() const { return target_.string(); }

private:
    class Reader : public Input {
    public:
        explicit Reader(FileOutput &file) : file_(file) {}
        uint64_t Size() const override { return file_.written_; }
        void ReadAt(uint64_t at, void *to, size_t count) override
        {
            file_.Flush();
            ReadAll(file_.fd_, to, count, at, file_.target_.string());
        }

    private:
        FileOutput &file_;
    };

    void Flush()
    {
        if (buffer_.empty())
            return;
        WriteAll(buffer_.data(), buffer_.size(), held_);
        held_ += buffer_.size();
        buffer_.clear();
    }
    void WriteAll(const uint8_t *data, size_t count, uint64_t at)
    {
        while (count) {
            const ssize_t done = pwrite(fd_, data, count, off_t(at));
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                throw IoError(SystemError("cannot write", target_.string(), done < 0 ? errno : ENOSPC));
            data += done;
            at += uint64_t(done);
            count -= size_t(done);
        }
    }

    fs::path target_;
    std::string temporary_;
    int fd_ = -1;
    const char *volatile *slot_ = nullptr;
    Bytes buffer_;
    uint64_t held_ = 0;   // bytes already in the file
    Reader reader_{ *this };
};

// The self-extractor at `out`, the volumes of a set under `volumeDir` in folders disk1, disk2, ...
// Folders it makes for them go again when the build fails.
class FileDestination : public Destination {
public:
    FileDestination(const std::string &out, const std::string &volumeDir)
        : out_(out), volumeDir_(volumeDir.empty() ? out_.parent_path() : fs::path(volumeDir))
    {
    }
    ~FileDestination() override
    {
        volumes_.clear();
        if (!committed_) {
            std::error_code ec;
            for (auto made = madeFolders_.rbegin(); made != madeFolders_.rend(); ++made)
                fs::remove(*made, ec);   // only when empty
        }
    }
    Output &Image() override
    {
        if (!image_)
            image_ = std::make_unique<FileOutput>(out_);
        return *image_;
    }
    Output &Volume(size_t index, bool exeVolumes) override
    {
        exeVolumes_ = exeVolumes;
        while (volumes_.size() <= index) {
            const fs::path path = VolumePath(volumes_.size());
            MakeFolders(path.parent_path());
            volumes_.push_back(std::make_unique<FileOutput>(path));
        }
        return *volumes_[index];
    }
    void Commit(Result &result)
    {
        for (auto &v : volumes_) {
            v->Commit();
            result.volumePaths.push_back(v->Target());
        }
        image_->Commit();
        committed_ = true;
        // A volume of an earlier, longer set under the same name would be taken for this set's next one.
        std::error_code ec;
        const fs::path next = VolumePath(volumes_.size());
        if (!volumes_.empty() && fs::exists(next, ec))
            result.notes.push_back(next.string() + " is left from an earlier set: it is not part of this one");
    }

private:
    // Volume `index` from 0: diskN/NAME.EXE from disk 2 on, or diskN/NAME.ZIP from disk 1 on.
    fs::path VolumePath(size_t index) const
    {
        return volumeDir_ / ("disk" + std::to_string(index + (exeVolumes_ ? 2 : 1))) /
               (out_.stem().string() + (exeVolumes_ ? ".EXE" : ".ZIP"));
    }
    void MakeFolders(const fs::path &folder)
    {
        std::vector<fs::path> missing;
        for (fs::path p = folder; !p.empty() && !fs::exists(p); p = p.parent_path()) {
            missing.push_back(p);
            if (p == p.parent_path())
                break;
        }
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec)
            throw IoError("cannot create " + folder.string() + ": " + ec.message());
        madeFolders_.insert(madeFolders_.end(), missing.rbegin(), missing.rend());
    }

    fs::path out_, volumeDir_;
    std::unique_ptr<FileOutput> image_;
    std::vector<std::unique_ptr<FileOutput>> volumes_;
    std::vector<fs::path> madeFolders_;
    bool exeVolumes_ = false, committed_ = false;
};

}  // namespace

bool BuildFiles(const std::string &stubPath, const std::string &zipPath, const std::string &out,
                const std::string &volumeDir, const Options &options, Result &result, std::string &error)
{
    for (int s : { SIGINT, SIGTERM, SIGHUP })
        signal(s, RemovePending);
    // Past a file size limit a write fails (EFBIG) instead of ending the program, so that the temporary
    // files go and the failure is told like any other.
    signal(SIGXFSZ, SIG_IGN);
    return Guarded(
        [&] {
            // The stub is held whole while it is extended: a small program, or not a stub at all.
            struct stat st;
            if (stat(stubPath.c_str(), &st) == 0 && uint64_t(st.st_size) > LargestStub) {
                error = "stub: " + std::to_string(st.st_size) + " bytes; a stub is a small program (at most " +
                        std::to_string(LargestStub >> 20) + " MiB)";
                return false;
            }
            Bytes stub;
            if (!ReadFile(stubPath, stub, error))
                return false;
            FileInput zip(zipPath);
            FileDestination to(out, volumeDir);
            to.Image();   // a place that cannot be written is told at once, not after the archive's checks
            if (!BuildTo(stub, zip, options, to, result, error))
                return false;
            to.Commit(result);
            return true;
        },
        error);
}

}  // namespace sfxbuild
