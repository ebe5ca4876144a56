/*
 * Records what services hand to the fake host, store and chat link, so tests can read it back
 * while the receive thread keeps writing. Every recorded list except the events sits behind a
 * mutex and is returned as a copy, so a test gets a stable snapshot. Events go through a
 * RecordList, which keeps its own locking and lets a test wait for an event until a deadline.
 */
#include "tests/app/services/FakeServiceHost.h"


namespace service_test {

void FakeServiceHost::SendUiMessage(std::uint32_t event_id, const void* data, std::uint32_t length) {
  UiEvent event;
  event.id = event_id;
  // A null data pointer records an event with an empty payload and had_payload false, and length
  // is then ignored. Otherwise length bytes are copied from data.
  if (data != nullptr) {
    event.had_payload = true;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    event.payload.assign(bytes, bytes + length);
  }
  events_.Add(std::move(event));
}

void FakeServiceHost::SetSessionKey(std::string_view key) {
  std::lock_guard<std::mutex> lock(mutex_);
  session_key_ = std::string(key);
}

std::string FakeServiceHost::GetSessionKey() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return session_key_;
}

void FakeServiceHost::RequestUserRecord(std::uint64_t user_id, bool unless_known) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Requests are kept in arrival order, duplicates included.
  user_requests_.emplace_back(user_id, unless_known);
}

std::vector<std::pair<std::uint64_t, bool>> FakeServiceHost::UserRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return user_requests_;
}

void FakeServiceHost::KeepLoginAnswer(std::span<const std::uint8_t> answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  login_answer_.assign(answer.begin(), answer.end());
}

void FakeServiceHost::SetSettingValue(const std::string& section, const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Writes are kept as "section/key=value" strings in arrival order, so a key written twice
  // appears twice.
  settings_.push_back(section + "/" + key + "=" + value);
}

std::unique_ptr<PresenceMonitor> FakeServiceHost::CreatePresenceMonitor() {
  auto made = std::make_unique<FakePresenceMonitor>();
  // The raw pointer lets a test inspect the last monitor made. The unique_ptr hands ownership to
  // the caller, so the pointer is only usable while the caller keeps the monitor alive.
  monitor = made.get();
  return made;
}

std::vector<UiEvent> FakeServiceHost::Events() { return events_.Items(); }

// Take empties the list; the taken events are discarded.
void FakeServiceHost::ClearEvents() { (void)events_.Take(); }

bool FakeServiceHost::WaitForEvent(std::uint32_t id, const std::vector<std::uint8_t>* payload,
                                   std::chrono::milliseconds deadline) {
  // A null payload matches any event with this id; otherwise the payload must be equal byte for
  // byte. Returns whether such an event appeared before the deadline.
  return events_.WaitForItem(
      [&](const UiEvent& e) { return e.id == id && (payload == nullptr || e.payload == *payload); }, deadline);
}

std::string FakeServiceHost::SessionKey() {
  std::lock_guard<std::mutex> lock(mutex_);
  return session_key_;
}

std::vector<std::uint8_t> FakeServiceHost::LoginAnswer() {
  std::lock_guard<std::mutex> lock(mutex_);
  return login_answer_;
}

std::vector<std::string> FakeServiceHost::SettingWrites() {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_;
}

void FakeUserStore::InsertUserBasicInfo(std::span<const std::uint8_t> record) {
  std::lock_guard<std::mutex> lock(mutex_);
  inserted_.emplace_back(record.begin(), record.end());
}

std::vector<std::vector<std::uint8_t>> FakeUserStore::Inserted() {
  std::lock_guard<std::mutex> lock(mutex_);
  return inserted_;
}

void FakeChatLink::NotifyCustomerService(const FriendRecord& new_friend) {
  std::lock_guard<std::mutex> lock(mutex_);
  notified_.push_back(new_friend);
}

std::vector<FriendRecord> FakeChatLink::Notified() {
  std::lock_guard<std::mutex> lock(mutex_);
  return notified_;
}

void FakeChatLink::OnServiceText(const lua::OrvaneChatTextMsg& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  texts_.push_back(text);
}

void FakeChatLink::OnServiceTextFailed(const lua::OrvaneChatTextMsg& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  failed_.push_back(text);
}

std::vector<lua::OrvaneChatTextMsg> FakeChatLink::ServiceTexts() {
  std::lock_guard<std::mutex> lock(mutex_);
  return texts_;
}

std::vector<lua::OrvaneChatTextMsg> FakeChatLink::FailedTexts() {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

}  // namespace service_test
