#include "engine/core/FileStream.h"

#include <cstdint>
#include <cstring>

#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"
#include "platform/os/Files.h"

namespace Tamrin {

FileStream::~FileStream() { Close(); }

void FileStream::Close() {
  if (m_file) fclose(m_file);
  m_file = nullptr;
  m_data = std::vector<uint8_t>();
  m_at = 0;
}

bool FileStream::Open(const std::string& path, bool forWriting) {
  Close();
  m_path = path;
  m_name = path;
  const std::string native = Platform::NativePath(path);
  m_file = forWriting ? fopen(native.c_str(), "wb") : FileUtil::OpenRegularFile(native, &m_left);
  if (!m_file) {
    Log::Error("[FileStream::Open] Cannot open file [%s]", m_path.c_str());
    return false;
  }
  m_forWriting = forWriting;
  m_data.clear();
  m_at = 0;
  if (!forWriting) {
    // Records are read a few bytes at a time: one read of the whole file costs a
    // fraction of a call into stdio per field.
    if (m_left > SIZE_MAX) {
      Log::Error("[FileStream::Open] File too large [%s]", m_path.c_str());
      Close();
      return false;
    }
    m_data.resize(size_t(m_left));
    if (!m_data.empty() && fread(m_data.data(), m_data.size(), 1, m_file) != 1) {
      Log::Error("[FileStream::Open] Cannot read file [%s]", m_path.c_str());
      Close();
      return false;
    }
  }
  return true;
}

bool FileStream::PushBack(const void* bytes, uint32_t count) {
  if (!m_forWriting) {
    Log::Error("[FileStream::PushBack][%s] This stream is not made for writing.", m_path.c_str());
    return false;
  }
  // A failed reopen leaves the direction but no file.
  if (!m_file || count == 0 || fwrite(bytes, count, 1, m_file) != 1) {
    Log::Error("[FileStream::PushBack][%s] fwrite failed.", m_path.c_str());
    return false;
  }
  return true;
}

bool FileStream::PopFront(void* bytes, uint32_t count) {
  if (m_forWriting) {
    Log::Error("[FileStream::PopFront][%s] This stream is not made for reading.", m_path.c_str());
    return false;
  }
  if (!m_file || count == 0 || count > m_data.size() - m_at) {
    Log::Error("[FileStream::PopFront][%s] fread failed.", m_path.c_str());
    return false;
  }
  std::memcpy(bytes, m_data.data() + m_at, count);
  m_at += count;
  return true;
}

}  // namespace Tamrin
