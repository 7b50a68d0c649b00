#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "engine/core/Message.h"

namespace Tamrin {

// A package was added at this index (20).
class LoadAssetPackageNotify : public Message {
 public:
  explicit LoadAssetPackageNotify(int32_t index_) : Message(MessageType::LoadAssetPackageNotify), index(index_) {}
  static RefPtr<LoadAssetPackageNotify> Create(int32_t index) {
    return RefPtr<LoadAssetPackageNotify>(new LoadAssetPackageNotify(index));
  }
  int32_t index;
};

// The package at this index was removed (22).
using AssetPackageRemoved = SimpleMsg1<long>;

// Import a source file into the package of that index; -100 names the Temporary package (1).
class ImportAssetRequest : public Message {
 public:
  ImportAssetRequest(std::string path_, int32_t index_)
      : Message(MessageType::ImportAssetRequest), path(std::move(path_)), index(index_) {}
  static RefPtr<ImportAssetRequest> Create(const std::string& path, int32_t index) {
    return RefPtr<ImportAssetRequest>(new ImportAssetRequest(path, index));
  }
  std::string path;
  int32_t index;
};

// Load a package file (21).
class LoadAssetPackageRequest : public Message {
 public:
  explicit LoadAssetPackageRequest(std::string path_)
      : Message(MessageType::LoadAssetPackageRequest), path(std::move(path_)) {}
  static RefPtr<LoadAssetPackageRequest> Create(const std::string& path) {
    return RefPtr<LoadAssetPackageRequest>(new LoadAssetPackageRequest(path));
  }
  std::string path;
};

}  // namespace Tamrin
