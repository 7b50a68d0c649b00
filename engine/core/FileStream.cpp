#include "engine/core/FileStream.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"
#include "platform/os/Files.h"

namespace Tamrin {

FileStream::~FileStream() { Close(); }

void FileStream::Close() {
  if (m_file) fclose(m_file);
  m_file = nullptr;
  m_data.reset();
  m_readAt = m_readEnd = nullptr;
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
  if (!forWriting) {
    // Records are read a few bytes at a time: one read of the whole file costs a
    // fraction of a call into stdio per field.
    if (m_left > SIZE_MAX) {
      Log::Error("[FileStream::Open] File too large [%s]", m_path.c_str());
      Close();
      return false;
    }
    const size_t size = size_t(m_left);
    // Left uninitialised: every byte is overwritten by the read.
    m_data.reset(new (std::nothrow) uint8_t[size ? size : 1]);
    if (!m_data) {
      Log::Error("[FileStream::Open] File too large [%s]", m_path.c_str());
      Close();
      return false;
    }
    if (size && fread(m_data.get(), size, 1, m_file) != 1) {
      Log::Error("[FileStream::Open] Cannot read file [%s]", m_path.c_str());
      Close();
      return false;
    }
    m_readAt = m_data.get();
    m_readEnd = m_readAt + size;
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
  if (!m_file || count == 0 || count > size_t(m_readEnd - m_readAt)) {
    Log::Error("[FileStream::PopFront][%s] fread failed.", m_path.c_str());
    return false;
  }
  std::memcpy(bytes, m_readAt, count);
  m_readAt += count;
  return true;
}

}  // namespace Tamrin
