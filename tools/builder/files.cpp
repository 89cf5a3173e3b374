// The builder over files (BuildFiles, sfxbuild.h): the archive is read where it lies, a piece at a time,
// and the self-extractor and its volumes are written to temporary files beside where they go, renamed
// into place only once everything has succeeded. A refusal, a failed write or an interruption leaves
// nothing behind, and a file that stood at the target stays as it was until the new one replaces it; the
// files of a set are all on the disk before the first is renamed, so that a set replaces the old one whole.
// POSIX only: the library's Windows builds work in memory.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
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

// The signals that end a build from outside: the interrupt and quit keys, kill's default, a closed terminal.
const int Handled[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT };

sigset_t HandledSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : Handled)
        sigaddset(&set, s);
    return set;
}

// The handled signals held back for a while (nested, it keeps them held); one that arrives meanwhile is
// delivered when they are let through again.
class SignalsHeld {
public:
    SignalsHeld()
    {
        const sigset_t set = HandledSet();
        sigprocmask(SIG_BLOCK, &set, &before_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;

private:
    sigset_t before_;
};

// What a signal leaves to remove: this run's temporary files, and the folders it made for volumes in the
// order it made them (removed last first, the deepest first). Changed only with the signals held, made
// files and folders with it, so that the handler never meets a list half changed nor a file not yet in it.
struct Leftovers {
    std::vector<std::string> files, folders;
};
Leftovers leftovers;

void Remember(std::vector<std::string> &list, const std::string &path)
{
    SignalsHeld held;
    list.push_back(path);
}

void Forget(std::vector<std::string> &list, const std::string &path)
{
    SignalsHeld held;
    const auto found = std::find(list.rbegin(), list.rend(), path);
    if (found != list.rend())
        list.erase(std::next(found).base());
}

void RemoveLeftovers(int signal)
{
    for (const std::string &file : leftovers.files)
        unlink(file.c_str());
    for (auto folder = leftovers.folders.rbegin(); folder != leftovers.folders.rend(); ++folder)
        rmdir(folder->c_str());   // only when empty
    // Then the end the signal would have brought: the caller sees the program stopped by it (128+N in a shell).
    ::signal(signal, SIG_DFL);
    raise(signal);
}

// The cleanup on the handled signals while a build runs, the dispositions it found given back after. A
// signal that the caller ignores stays ignored (nohup leaves SIGHUP so, a script's background job SIGINT
// and SIGQUIT): the build goes on.
class CleanupOnSignals {
public:
    CleanupOnSignals()
    {
        for (size_t i = 0; i < std::size(Handled); i++) {
            installed_[i] = sigaction(Handled[i], nullptr, &before_[i]) == 0 && before_[i].sa_handler != SIG_IGN;
            if (!installed_[i])
                continue;
            struct sigaction cleanup = {};
            cleanup.sa_handler = RemoveLeftovers;
            cleanup.sa_mask = HandledSet();   // one cleanup at a time
            cleanup.sa_flags = SA_RESTART;
            sigaction(Handled[i], &cleanup, nullptr);
        }
    }
    ~CleanupOnSignals()
    {
        for (size_t i = 0; i < std::size(Handled); i++)
            if (installed_[i])
                sigaction(Handled[i], &before_[i], nullptr);
    }
    CleanupOnSignals(const CleanupOnSignals &) = delete;
    CleanupOnSignals &operator=(const CleanupOnSignals &) = delete;

private:
    struct sigaction before_[std::size(Handled)];
    bool installed_[std::size(Handled)] = {};
};

// Makes and opens a temporary file for `name` in `folder`, its path in `path`: NAME.sfxbuild-XXXXXX, or,
// where the file system takes no name that long, one no longer than NAME, so that the temporary fits
// wherever the file fits: NAME's first bytes, whole UTF-8 characters, with the same ending. -1 and errno
// when it cannot.
int MakeTemporary(const fs::path &folder, const std::string &name, std::string &path)
{
    const std::string ending = ".sfxbuild-XXXXXX";
    path = (folder / (name + ending)).string();
    int fd = mkstemp(&path[0]);
    if (fd >= 0 || errno != ENAMETOOLONG)
        return fd;
    // Only the unique part where NAME is too short to hold the ending (a path of the longest length).
    const std::string shortEnding = name.size() > ending.size() ? ending : ending.substr(ending.size() - 6);
    size_t keep = name.size() > shortEnding.size() ? name.size() - shortEnding.size() : 0;
    while (keep && (uint8_t(name[keep]) & 0xC0) == 0x80)   // not within a character
        keep--;
    path = (folder / (name.substr(0, keep) + shortEnding)).string();
    return mkstemp(&path[0]);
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
        {
            SignalsHeld held;
            fd_ = MakeTemporary(Folder(), target_.filename().string(), temporary_);
            if (fd_ < 0)
                throw IoError(SystemError("cannot write", target_.string(), errno));
            Remember(leftovers.files, temporary_);
        }
    }
    ~FileOutput() override
    {
        if (writing_ == this)
            writing_ = nullptr;
        if (fd_ >= 0)
            close(fd_);
        if (!placed_) {
            SignalsHeld held;
            unlink(temporary_.c_str());
            Forget(leftovers.files, temporary_);
        }
    }

    void Put(const uint8_t *data, size_t count) override
    {
        // One file at a time holds a buffer: a set of hundreds of volumes is written in the memory of one.
        if (writing_ != this) {
            if (writing_)
                writing_->Release();
            writing_ = this;
            buffer_.reserve(LargePiece);
        }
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

    // The file finished under its temporary name: its bytes on the disk, and closed. Keeps the mode of the
    // file it replaces; a new one gets what the umask leaves of read and write for all. Only where the file
    // system keeps modes: FAT, or a Windows share mounted here, where users put a file to carry to Windows,
    // refuses chmod, and the file is whole all the same.
    void Finish()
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
        (void)fchmod(fd_, mode);
        if (fsync(fd_) != 0)
            throw IoError(SystemError("cannot write", target_.string(), errno));
        const int closed = close(fd_);
        fd_ = -1;
        if (closed != 0)
            throw IoError(SystemError("cannot write", target_.string(), errno));
    }
    // Then renamed to the target, with the signals held by the caller: from here on a signal has nothing of
    // it to remove.
    void Rename()
    {
        if (rename(temporary_.c_str(), target_.c_str()) != 0)
            throw IoError(SystemError("cannot write", target_.string(), errno));
        placed_ = true;
        Forget(leftovers.files, temporary_);
    }
    std::string Target() const { return target_.string(); }
    fs::path Folder() const { return target_.has_parent_path() ? target_.parent_path() : fs::path("."); }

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

    void Release()
    {
        Flush();
        Bytes().swap(buffer_);
    }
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
    bool placed_ = false;   // renamed to the target
    Bytes buffer_;
    static inline FileOutput *writing_ = nullptr;   // the file whose buffer is in use
    uint64_t held_ = 0;   // bytes already in the file
    Reader reader_{ *this };
};

// The self-extractor at `out`, the volumes of a set under `volumeDir` in folders disk1, disk2, ...
// Folders it makes for them go again when the build fails or is stopped by a signal.
class FileDestination : public Destination {
public:
    FileDestination(const std::string &out, const std::string &volumeDir)
        : out_(out), volumeDir_(volumeDir.empty() ? out_.parent_path() : fs::path(volumeDir))
    {
    }
    ~FileDestination() override
    {
        volumes_.clear();
        SignalsHeld held;
        for (auto made = madeFolders_.rbegin(); made != madeFolders_.rend(); ++made) {
            std::error_code ec;
            if (!committed_)
                fs::remove(*made, ec);   // only when empty
            Forget(leftovers.folders, made->string());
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
    // Every file finished before any is renamed, so that a failure until then leaves the old set as it
    // was; then the renames, the volumes first and the self-extractor last, with the signals held, so that
    // none stops the program between two of them (one that arrives is delivered after, with nothing left to
    // remove); then the folders that received them, synced.
    void Commit(Result &result)
    {
        std::vector<FileOutput *> files;
        for (auto &v : volumes_)
            files.push_back(v.get());
        files.push_back(image_.get());
        for (FileOutput *f : files)
            f->Finish();
        std::vector<fs::path> folders;
        {
            SignalsHeld held;
            for (FileOutput *f : files) {
                f->Rename();
                if (std::find(folders.begin(), folders.end(), f->Folder()) == folders.end())
                    folders.push_back(f->Folder());
            }
            committed_ = true;
            for (const fs::path &made : madeFolders_)
                Forget(leftovers.folders, made.string());
        }
        for (const fs::path &folder : folders)
            SyncFolder(folder, result.notes);
        for (auto &v : volumes_)
            result.volumePaths.push_back(v->Target());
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
        SignalsHeld held;
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec)
            throw IoError("cannot create " + folder.string() + ": " + ec.message());
        for (auto made = missing.rbegin(); made != missing.rend(); ++made) {
            madeFolders_.push_back(*made);
            Remember(leftovers.folders, made->string());
        }
    }
    // The renames on the disk too. Best effort where a file system cannot sync a folder (EINVAL, ENOTSUP)
    // or a folder cannot be opened to read. The files are in place by then: a folder that fails to sync
    // is told in a note, not as a failure of the build, which has replaced what stood there.
    static void SyncFolder(const fs::path &folder, std::vector<std::string> &notes)
    {
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        const int synced = fsync(fd), code = errno;
        close(fd);
        if (synced != 0 && code != EINVAL && code != ENOTSUP)
            notes.push_back(folder.string() + ": the files are in place, but the folder could not be synced (" +
                            strerror(code) + "): they may not be on the disk until the system writes it");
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
    CleanupOnSignals cleanup;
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
