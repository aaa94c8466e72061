#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Where the frame recorder writes: folders below one fixed base folder, reached by descriptor so that no
// symbolic link can redirect a write or a removal.
namespace zovovazi {

inline constexpr std::string_view kRecordingTimestampsFileName = "timestamps_ms.json";

// The folders below the base that the directory names, outermost first: a relative directory lies inside
// the base, an absolute one must begin with the base's own components; "." and empty components are
// dropped. None for a ".." component, a NUL byte, or an absolute directory outside the base.
std::optional<std::vector<std::string>> resolveRecordingSubfolders(std::string_view base,
                                                                   std::string_view directory);

// The base followed by the subfolders, joined with "/".
std::string joinRecordingFolderPath(std::string_view base, const std::vector<std::string>& subfolders);

// "frame_" and the index with at least four digits, ".jpg": frame_0000.jpg, frame_12345.jpg.
std::string recordingFrameFileName(std::int64_t index);

// A file that a recording writes: a frame ("frame_", four or more digits, ".jpg") or the timestamps file.
bool isRecordingFileName(std::string_view name);

// An open folder of a recording. The descriptor closes with the last holder; safe to use from any thread.
class RecordingFolder {
  public:
    // Makes the base (mode 0700) when it is missing and opens it, only when it is a real folder, not a
    // symbolic link, owned by this user; then makes and opens each subfolder below it in turn (mode 0700,
    // following no symbolic link), and removes the recording files from the last one, leaving every other
    // file and folder. None when any step fails.
    static std::shared_ptr<const RecordingFolder> prepare(const std::string& base,
                                                          const std::vector<std::string>& subfolders);

    ~RecordingFolder();
    RecordingFolder(const RecordingFolder&) = delete;
    RecordingFolder& operator=(const RecordingFolder&) = delete;

    // Writes the bytes as the named file in the folder (mode 0600, replacing a file of that name), never
    // through a symbolic link. A write that fails leaves no file; returns whether it succeeded.
    bool writeFile(const std::string& name, std::span<const std::uint8_t> bytes) const;

  private:
    explicit RecordingFolder(int fd) : fd_(fd) {}
    void removeRecordingFiles() const;

    int fd_;
};

}  // namespace zovovazi
