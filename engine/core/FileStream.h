#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/core/Stream.h"

namespace Tamrin {

// A stream over one file, in the one direction chosen when it is opened.
class FileStream : public Stream {
 public:
  FileStream() = default;
  ~FileStream() override;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // For reading, only a regular file opens (not a folder, device or pipe).
  bool Open(const std::string& path, bool forWriting);
  void Close();

  bool PushBack(const void* bytes, uint32_t count) override;
  bool PopFront(void* bytes, uint32_t count) override;

  const std::string& GetPath() const { return m_path; }
  bool IsOpen() const { return m_file != nullptr; }
  bool IsForWriting() const { return m_forWriting; }

 private:
  std::string m_path;
  FILE* m_file = nullptr;
  bool m_forWriting = false;
  uint64_t m_left = 0;  // the size at opening: a read never goes past it
  std::unique_ptr<uint8_t[]> m_data;  // the whole file, read at opening: the read window
};

}  // namespace Tamrin
