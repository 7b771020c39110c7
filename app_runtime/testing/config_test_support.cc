#include "app_runtime/testing/config_test_support.h"

#include <windows.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "base/win32_handles.h"
#include "flatbuffers/flexbuffers.h"
#include "flatbuffers/idl.h"

namespace firebase {
namespace config_test {

ScopedLogCapture::ScopedLogCapture() { SetLogSink(&Sink, this); }

ScopedLogCapture::~ScopedLogCapture() { SetLogSink(DefaultLogSink, nullptr); }

std::vector<std::string> ScopedLogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

void ScopedLogCapture::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

void ScopedLogCapture::Sink(LogLevel level, const char* message,
                            void* user_data) {
  auto* self = static_cast<ScopedLogCapture*>(user_data);
  std::string line = LogLevelPrefix(level);
  line += message;
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->lines_.push_back(std::move(line));
}

bool ReadWholeFile(const std::string& path, std::string* contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  contents->assign(std::istreambuf_iterator<char>(in),
                   std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteWholeFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  return static_cast<bool>(out);
}

std::string GoogleServicesTestdataDir() {
  return std::string(VELMO_SHARED_TESTDATA) + "/google-services/";
}

ScopedWorkingDirectory::ScopedWorkingDirectory() {
  wchar_t buffer[MAX_PATH + 1];
  DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return;
  previous_.assign(buffer, length);
  length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return;
  static int counter = 0;
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    std::wstring candidate(buffer, length);
    candidate += L"velmo-config-test-" +
                 std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(++counter);
    if (CreateDirectoryW(candidate.c_str(), nullptr)) path_ = candidate;
  }
  ok_ = !path_.empty() && SetCurrentDirectoryW(path_.c_str());
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
  if (!previous_.empty()) SetCurrentDirectoryW(previous_.c_str());
  if (path_.empty()) return;
  WIN32_FIND_DATAW entry;
  base::UniqueFindHandle find(FindFirstFileW((path_ + L"\\*").c_str(), &entry));
  if (find) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring full = path_ + L"\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveDirectoryW(full.c_str());
      } else {
        DeleteFileW(full.c_str());
      }
    } while (FindNextFileW(find.get(), &entry));
  }
  find.reset();
  RemoveDirectoryW(path_.c_str());
}

bool LoadExpectedReads(const std::string& path,
                       std::vector<ExpectedRead>* reads, std::string* error) {
  std::string text;
  if (!ReadWholeFile(path, &text)) {
    *error = "cannot read " + path;
    return false;
  }
  flatbuffers::Parser parser;
  flexbuffers::Builder builder;
  if (!parser.ParseFlexBuffer(text.c_str(), nullptr, &builder)) {
    *error = "cannot parse " + path + ": " + parser.error_;
    return false;
  }
  const flexbuffers::Reference root = flexbuffers::GetRoot(builder.GetBuffer());
  if (!root.IsMap()) {
    *error = path + " is not an object";
    return false;
  }
  const flexbuffers::Map files = root.AsMap();
  const flexbuffers::TypedVector names = files.Keys();
  const flexbuffers::Vector values = files.Values();
  std::pair<const char*, std::string AppOptions::*> const kFields[] = {
      {"package_name", &AppOptions::package_name},
      {"api_key", &AppOptions::api_key},
      {"app_id", &AppOptions::app_id},
      {"database_url", &AppOptions::database_url},
      {"tracking_id", &AppOptions::tracking_id},
      {"messaging_sender_id", &AppOptions::messaging_sender_id},
      {"storage_bucket", &AppOptions::storage_bucket},
      {"project_id", &AppOptions::project_id},
  };
  reads->clear();
  for (size_t i = 0; i < names.size(); ++i) {
    ExpectedRead read;
    read.file_name = names[i].AsKey();
    if (!values[i].IsMap()) {
      *error = read.file_name + ": not an object";
      return false;
    }
    const flexbuffers::Map expected = values[i].AsMap();
    if (!expected["ok"].IsBool()) {
      *error = read.file_name + ": \"ok\" is not a boolean";
      return false;
    }
    read.ok = expected["ok"].AsBool();
    for (const auto& [key, field] : kFields) {
      const flexbuffers::Reference value = expected[key];
      if (!value.IsString()) {
        *error = read.file_name + ": \"" + key + "\" is not a string";
        return false;
      }
      read.options.*field = value.AsString().str();
    }
    reads->push_back(std::move(read));
  }
  return true;
}

}  // namespace config_test
}  // namespace firebase
