#include "app_runtime/heartbeat/heartbeat_log.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "app_runtime/heartbeat/heartbeat_log_generated.h"
#include "flatbuffers/verifier.h"

namespace firebase {
namespace heartbeat {
namespace {

using flatbuffers::soffset_t;
using flatbuffers::uoffset_t;

// Every entry of the `entries` vector takes at least 4 bytes of the buffer,
// so a buffer of at most kMaxHeartbeatFileSize bytes names far fewer tables
// than the verifier allows, and the layout nests tables two deep. Verifying a
// shared table or vector once therefore cannot change the verifier's verdict.
static_assert(kMaxHeartbeatFileSize / sizeof(uoffset_t) + 1 <
              kHeartbeatVerifierMaxTables);
static_assert(2 <= kHeartbeatVerifierMaxDepth);

// Approximate heap use of a record: one std::string per date plus its text,
// one map node per agent plus its text.
constexpr std::uint64_t kDateCost = sizeof(std::string);
constexpr std::uint64_t kAgentCost =
    sizeof(std::string) + sizeof(std::vector<std::string>) + 4 * sizeof(void*);
constexpr std::uint64_t kRecordCostFactor = 8;
constexpr std::uint64_t kRecordCostSlack = 4096;
constexpr std::uint64_t kNoBudget = ~std::uint64_t{0};

const flatbuffers::Table* AsTable(const void* table) {
  return static_cast<const flatbuffers::Table*>(table);
}

// Verifies one buffer as a HeartbeatLog with the same checks, in the same
// order, as the generated verifier, and adds up what its record would cost.
// An entry table or `dates` vector reached more than once is verified and
// priced on its first visit only; later visits reuse the result, so the walk
// takes time linear in the buffer's size.
class HeartbeatLogWalker {
 public:
  // REQUIRES: size <= kMaxHeartbeatFileSize.
  HeartbeatLogWalker(const std::uint8_t* data, std::size_t size)
      : data_(data),
        size_(size),
        verifier_(data, size, kHeartbeatVerifierMaxDepth,
                  kHeartbeatVerifierMaxTables, /*check_alignment=*/true) {}

  HeartbeatLogWalker(const HeartbeatLogWalker&) = delete;
  HeartbeatLogWalker& operator=(const HeartbeatLogWalker&) = delete;

  // True when the buffer verifies and its record costs at most `budget`.
  bool Walk(std::uint64_t budget) {
    if (!verifier_.Check(size_ >= FLATBUFFERS_MIN_BUFFER_SIZE)) return false;
    if (verifier_.VerifyOffset(0) == 0) return false;
    const fbs::HeartbeatLog* root = fbs::GetHeartbeatLog(data_);
    const flatbuffers::Table* table = AsTable(root);
    if (!table->VerifyTableStart(verifier_) ||
        !table->VerifyOffset(verifier_, fbs::HeartbeatLog::VT_LAST_DATE) ||
        !verifier_.VerifyString(root->last_date()) ||
        !table->VerifyOffset(verifier_, fbs::HeartbeatLog::VT_ENTRIES)) {
      return false;
    }
    const auto* entries = root->entries();
    if (!verifier_.VerifyVector(entries)) return false;
    std::uint64_t cost =
        root->last_date() != nullptr ? root->last_date()->size() : 0;
    if (entries != nullptr) {
      const std::size_t first = OffsetOf(entries->Data());
      for (uoffset_t i = 0; i < entries->size(); ++i) {
        std::uint64_t entry_cost = 0;
        if (!VerifyEntry(ElementTarget(first, i), &entry_cost)) return false;
        cost += entry_cost;
        if (cost > budget) return false;
      }
    }
    return verifier_.EndTable();
  }

 private:
  std::size_t OffsetOf(const void* pointer) const {
    return static_cast<std::size_t>(static_cast<const std::uint8_t*>(pointer) -
                                    data_);
  }

  // Where the offset stored in element `index` of the offset array starting
  // at `first` points. REQUIRES: the element lies inside the buffer. The
  // result may lie outside it.
  std::size_t ElementTarget(std::size_t first, uoffset_t index) const {
    const std::size_t element = first + std::size_t{index} * sizeof(uoffset_t);
    return element + flatbuffers::ReadScalar<uoffset_t>(data_ + element);
  }

  bool VerifyEntry(std::size_t at, std::uint64_t* cost) {
    if (const auto found = entry_costs_.find(at); found != entry_costs_.end()) {
      *cost = found->second;
      return true;
    }
    // The verifier would refuse the table's first field read; refusing here
    // keeps the pointer below inside the buffer.
    if (!verifier_.Check(at < size_)) return false;
    const auto* entry =
        reinterpret_cast<const fbs::HeartbeatEntry*>(data_ + at);
    const flatbuffers::Table* table = AsTable(entry);
    if (!table->VerifyTableStart(verifier_) ||
        !table->VerifyOffset(verifier_, fbs::HeartbeatEntry::VT_USER_AGENT) ||
        !verifier_.VerifyString(entry->user_agent()) ||
        !table->VerifyOffset(verifier_, fbs::HeartbeatEntry::VT_DATES)) {
      return false;
    }
    const auto* dates = entry->dates();
    if (!verifier_.VerifyVector(dates)) return false;
    std::uint64_t dates_cost = 0;
    if (dates != nullptr && !VerifyDates(dates, &dates_cost)) return false;
    verifier_.EndTable();
    std::uint64_t entry_cost = 0;
    if (dates != nullptr && dates->size() != 0) {
      entry_cost =
          kAgentCost + dates_cost +
          (entry->user_agent() != nullptr ? entry->user_agent()->size() : 0);
    }
    entry_costs_.emplace(at, entry_cost);
    *cost = entry_cost;
    return true;
  }

  // REQUIRES: verifier_.VerifyVector(dates) passed.
  bool VerifyDates(const flatbuffers::Vector<
                       flatbuffers::Offset<flatbuffers::String>>* dates,
                   std::uint64_t* cost) {
    const std::size_t at = OffsetOf(dates);
    if (const auto found = dates_costs_.find(at); found != dates_costs_.end()) {
      *cost = found->second;
      return true;
    }
    const std::size_t first = OffsetOf(dates->Data());
    std::uint64_t dates_cost = 0;
    for (uoffset_t i = 0; i < dates->size(); ++i) {
      const std::size_t target = ElementTarget(first, i);
      if (!verifier_.Check(target < size_)) return false;
      const auto* date =
          reinterpret_cast<const flatbuffers::String*>(data_ + target);
      if (!verifier_.VerifyString(date)) return false;
      dates_cost += kDateCost + date->size();
    }
    dates_costs_.emplace(at, dates_cost);
    *cost = dates_cost;
    return true;
  }

  const std::uint8_t* const data_;
  const std::size_t size_;
  flatbuffers::Verifier verifier_;
  // Buffer offset of each entry table and `dates` vector verified so far, and
  // what its part of the record costs.
  std::unordered_map<std::size_t, std::uint64_t> entry_costs_;
  std::unordered_map<std::size_t, std::uint64_t> dates_costs_;
};

void AssignString(const flatbuffers::String* text, std::string* target) {
  if (text != nullptr) target->assign(text->c_str(), text->size());
}

}  // namespace

bool VerifyHeartbeatLog(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxHeartbeatFileSize) return false;
  HeartbeatLogWalker walker(data, size);
  return walker.Walk(kNoBudget);
}

bool ReadHeartbeatLog(const std::uint8_t* data, std::size_t size,
                      HeartbeatRecord* record) {
  record->Clear();
  if (size > kMaxHeartbeatFileSize) return false;
  {
    HeartbeatLogWalker walker(data, size);
    if (!walker.Walk(kRecordCostFactor * size + kRecordCostSlack)) {
      return false;
    }
  }
  const fbs::HeartbeatLog* root = fbs::GetHeartbeatLog(data);
  AssignString(root->last_date(), &record->last_date);
  const auto* entries = root->entries();
  if (entries == nullptr) return true;
  std::string user_agent;
  for (const fbs::HeartbeatEntry* entry : *entries) {
    const auto* dates = entry->dates();
    if (dates == nullptr || dates->size() == 0) continue;
    user_agent.clear();
    AssignString(entry->user_agent(), &user_agent);
    std::vector<std::string>& list = record->agents[user_agent];
    for (const flatbuffers::String* date : *dates) {
      list.emplace_back(date->c_str(), date->size());
    }
  }
  return true;
}

void BuildHeartbeatLog(const HeartbeatRecord& record,
                       flatbuffers::FlatBufferBuilder* builder) {
  builder->Clear();
  const auto last_date = builder->CreateString(record.last_date);
  std::vector<flatbuffers::Offset<fbs::HeartbeatEntry>> entries;
  entries.reserve(record.agents.size());
  std::vector<flatbuffers::Offset<flatbuffers::String>> dates;
  for (const auto& [agent, agent_dates] : record.agents) {
    const auto user_agent = builder->CreateString(agent);
    dates.clear();
    for (const std::string& date : agent_dates) {
      dates.push_back(builder->CreateString(date));
    }
    const auto dates_vector = builder->CreateVector(dates);
    entries.push_back(
        fbs::CreateHeartbeatEntry(*builder, user_agent, dates_vector));
  }
  const auto entries_vector = builder->CreateVector(entries);
  builder->Finish(fbs::CreateHeartbeatLog(*builder, last_date, entries_vector));
}

}  // namespace heartbeat
}  // namespace firebase
