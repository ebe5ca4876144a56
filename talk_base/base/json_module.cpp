/*
 * Loads a JSON module from a shared library once per process and wraps its C calls: member lookups
 * that copy their results through TakeText, and a JsonWriter that builds a document step by step.
 * Results come back through callbacks into Taken records, whose ok flag carries a failed copy out
 * without throwing through the module. Each entry first checks loaded or the writer's failed
 * state, so a missing module yields nullopt or false instead of a call into it.
 */
#include "talk_base/base/json_module.h"

#include <cstdlib>

#include "platform/program_path.h"
#include "talk_base/base/library_calls.h"

namespace talk_base {
namespace {

std::string ModuleFile() {
  // A non-empty environment variable names the module file; otherwise the file beside the program
  // is used.
  const char* named = std::getenv("ORVANE_JSON_MODULE");
  if (named != nullptr && *named != '\0') return named;
  return platform::BesideProgram(OVJSON_MODULE_FILE);
}

const JsonModuleCalls* LoadJsonModule() {
  // A path with a slash: dlopen takes that file and searches nowhere else.
  const std::string file = ModuleFile();
  using C = JsonModuleCalls;
  // Each pair ties an exported symbol name to the JsonModuleCalls member it fills.
  return LoadLibraryCalls<C>(
      file.c_str(), "JSON", std::pair{"ovjson_walk", &C::walk}, std::pair{"ovjson_member_texts", &C::member_texts},
      std::pair{"ovjson_version_member", &C::version_member}, std::pair{"ovjson_notice_keys", &C::notice_keys},
      std::pair{"ovjson_writer_new", &C::writer_new}, std::pair{"ovjson_writer_begin_object", &C::writer_begin_object},
      std::pair{"ovjson_writer_begin_array", &C::writer_begin_array}, std::pair{"ovjson_writer_end", &C::writer_end},
      std::pair{"ovjson_writer_name", &C::writer_name}, std::pair{"ovjson_writer_text", &C::writer_text},
      std::pair{"ovjson_writer_number", &C::writer_number}, std::pair{"ovjson_writer_boolean", &C::writer_boolean},
      std::pair{"ovjson_writer_null", &C::writer_null}, std::pair{"ovjson_writer_finish", &C::writer_finish},
      std::pair{"ovjson_writer_free", &C::writer_free});
}

// What the module hands back. Called from inside the module, so nothing may be thrown
// from here: a failed copy is remembered instead.
struct Taken {
  std::string text;
  bool ok = true;
};

void TakeText(void* context, const char* text, std::size_t size) {
  auto* taken = static_cast<Taken*>(context);
  try {
    taken->text.assign(text, size);
  } catch (...) {
    taken->ok = false;
  }
}

}  // namespace

const JsonModuleCalls& JsonModule() {
  // As a function-local static, the module is loaded on the first call only, even when several
  // threads reach it at once.
  static const JsonModuleCalls* const calls = LoadJsonModule();
  return *calls;
}

std::optional<std::string> JsonVersionMember(std::string_view text) {
  const JsonModuleCalls& json = JsonModule();
  Taken version;
  // Returns nullopt when the module is absent, when the text is empty, when the call returns 0, or
  // when copying the result failed.
  if (!json.loaded || text.empty() || json.version_member(text.data(), text.size(), TakeText, &version) == 0 ||
      !version.ok) {
    return std::nullopt;
  }
  return std::move(version.text);
}

std::optional<std::vector<std::string>> JsonMemberTexts(std::string_view text, int max_depth,
                                                        const std::vector<const char*>& keys) {
  const JsonModuleCalls& json = JsonModule();
  if (!json.loaded || text.empty()) return std::nullopt;
  // There is one slot per key, and the module passes a key index that selects the slot; a slot
  // that is never written stays an empty string in the result.
  std::vector<Taken> texts(keys.size());
  // The lambda captures nothing, so it converts to the plain function pointer type the module
  // takes.
  const OvJsonTakeAt take = [](void* context, int index, const char* member, std::size_t size) {
    TakeText(&(*static_cast<std::vector<Taken>*>(context))[static_cast<std::size_t>(index)], member, size);
  };
  if (json.member_texts(text.data(), text.size(), max_depth, keys.data(), static_cast<int>(keys.size()), take,
                        &texts) == 0) {
    return std::nullopt;
  }
  std::vector<std::string> result;
  for (Taken& taken : texts) {
    // A single failed copy discards all of the results.
    if (!taken.ok) return std::nullopt;
    result.push_back(std::move(taken.text));
  }
  return result;
}

JsonWriter::JsonWriter() {
  const JsonModuleCalls& json = JsonModule();
  if (json.loaded) writer_ = json.writer_new();
  // failed_ starts true when the module is missing or gives no writer, so no later step passes a
  // null writer to the module.
  failed_ = writer_ == nullptr;
}

JsonWriter::~JsonWriter() {
  // Frees only a writer that the module made.
  if (writer_ != nullptr) JsonModule().writer_free(writer_);
}

bool JsonWriter::Step(bool ok) {
  // Failure is sticky: once a step fails, every later step and Finish report failure.
  failed_ = failed_ || !ok;
  return !failed_;
}

// The !failed_ test comes first, so after a failure the module is not called at all.
bool JsonWriter::BeginObject() { return !failed_ && Step(JsonModule().writer_begin_object(writer_) != 0); }
bool JsonWriter::BeginArray() { return !failed_ && Step(JsonModule().writer_begin_array(writer_) != 0); }
bool JsonWriter::End() { return !failed_ && Step(JsonModule().writer_end(writer_) != 0); }
// An empty view may have no data; the module takes no null text.
bool JsonWriter::Name(std::string_view name) {
  return !failed_ && Step(JsonModule().writer_name(writer_, name.empty() ? "" : name.data(), name.size()) != 0);
}
bool JsonWriter::Text(std::string_view text) {
  return !failed_ && Step(JsonModule().writer_text(writer_, text.empty() ? "" : text.data(), text.size()) != 0);
}
bool JsonWriter::Number(double value) { return !failed_ && Step(JsonModule().writer_number(writer_, value) != 0); }
bool JsonWriter::Boolean(bool value) {
  return !failed_ && Step(JsonModule().writer_boolean(writer_, value ? 1 : 0) != 0);
}
bool JsonWriter::Null() { return !failed_ && Step(JsonModule().writer_null(writer_) != 0); }

std::optional<std::string> JsonWriter::Finish() {
  Taken document;
  // Finish does not free the writer; the destructor does that.
  if (failed_ || JsonModule().writer_finish(writer_, TakeText, &document) == 0 || !document.ok) return std::nullopt;
  return std::move(document.text);
}

}  // namespace talk_base
