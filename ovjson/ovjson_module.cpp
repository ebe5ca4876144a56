// The JSON module (ovjson.h): jsoncpp behind a C interface. Every entry catches what
// jsoncpp or the allocator throws; nothing of this library's C++ runtime leaves it.
#include "ovjson/ovjson.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <json/json.h>

#include "ovjson/json_values.h"

// Gives each entry point C linkage and default visibility, so it is exported under its plain name
// and can be called from C.
#define OVJSON_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Returns nothing when the text is not valid JSON, and discards the reader's error text. Only a
// positive max_depth sets a nesting limit; zero or less keeps the builder's default limit.
std::optional<Json::Value> Parse(const char* text, std::size_t size, int max_depth) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  if (max_depth > 0) builder["stackLimit"] = max_depth;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  // The reader throws past its stack limit; the callers catch.
  if (!reader->parse(text, text + size, &root, &errors)) return std::nullopt;
  return root;
}

// The reader has bounded the nesting already; the sink keeps its own limit.
bool Walk(const Json::Value& value, const OvJsonSink& sink) {
  // Emits the value depth-first as sink events. The first callback that returns 0 stops the whole
  // walk, and false rises through every level, so a failed walk may already have delivered some
  // events.
  switch (value.type()) {
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      value.getString(&begin, &end);
      // A null begin pointer is passed as an empty text of length 0. Texts go by length, so
      // embedded NUL bytes reach the sink intact.
      return begin == nullptr ? sink.text(sink.context, "", 0) != 0
                              : sink.text(sink.context, begin, static_cast<std::size_t>(end - begin)) != 0;
    }
    case Json::booleanValue: return sink.boolean(sink.context, value.asBool() ? 1 : 0) != 0;
    case Json::intValue:
    case Json::uintValue:
    // All three numeric kinds reach the sink as a double, so integers above 2^53 arrive rounded to
    // the nearest double.
    case Json::realValue: return sink.number(sink.context, value.asDouble()) != 0;
    case Json::arrayValue:
      if (sink.begin_array(sink.context) == 0) return false;
      for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
        if (!Walk(value[i], sink)) return false;
      }
      // The one end event closes arrays and objects alike, so the sink must keep its own stack of
      // what is open.
      return sink.end(sink.context) != 0;
    case Json::objectValue:
      if (sink.begin_object(sink.context) == 0) return false;
      // Each member is sent as a name event followed by its value, in the order jsoncpp's iterator
      // gives them.
      for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string name = it.name();
        if (sink.name(sink.context, name.data(), name.size()) == 0 || !Walk(*it, sink)) {
          return false;
        }
      }
      return sink.end(sink.context) != 0;
    // Null and any other kind become a null event.
    default: return sink.null(sink.context) != 0;
  }
}

// Callers have already checked that root is an object; a missing key reads as the null value here.
// Missing, null and empty-string members all give "", so a caller cannot tell them apart.
std::string MemberText(const Json::Value& root, const char* name) {
  const Json::Value& member = root[name];
  if (member.isString()) return member.asString();
  if (member.isBool()) return member.asBool() ? "true" : "false";
  // Numbers come back as jsoncpp's decimal text, for example 42 gives "42".
  if (member.isNumeric()) return member.asString();
  return {};  // missing, null, arrays and objects
}

// Whole numbers and reals within [low, high), truncated; nothing for any other value.
std::optional<std::int64_t> NumberIn(const Json::Value& value, double low, double high) {
  if (value.isNull()) return 0;  // present but null reads like a missing field
  // jsoncpp also counts an integral real such as 3.0 as Int64, so it takes this branch. For the
  // flag range [-2^31, 2^31), 2147483648 is rejected because it equals high.
  if (value.isInt64()) {
    const std::int64_t n = value.asInt64();
    if (static_cast<double>(n) < low || static_cast<double>(n) >= high) return std::nullopt;
    return n;
  }
  if (value.isUInt64()) {
    // Past the signed range: the stored texts carry ids as signed 64-bit numbers.
    if (high <= 9223372036854775808.0) return std::nullopt;
    // Values from 2^63 to 2^64-1 reinterpret as negative, so 18446744073709551615 gives -1.
    return static_cast<std::int64_t>(value.asUInt64());
  }
  if (!value.isDouble()) return std::nullopt;
  // Truncation goes toward zero: 2.9 gives 2 and -2.9 gives -2. Strings and booleans fail isDouble
  // and yield nothing.
  const double real = std::trunc(value.asDouble());
  if (!std::isfinite(real) || real < low || real >= high) return std::nullopt;
  constexpr double kInt64End = 9223372036854775808.0;  // 2^63
  if (real >= kInt64End) return static_cast<std::int64_t>(static_cast<std::uint64_t>(real));
  return static_cast<std::int64_t>(real);
}

std::optional<std::int64_t> Field(const Json::Value& root, const char* key, double low, double high) {
  Json::Value member;
  // When JsonObjectMember reports no member, the field reads as 0, the same as null, rather than
  // failing.
  if (!ovjson::JsonObjectMember(root, key, &member)) return 0;
  return NumberIn(member, low, high);
}

// A number as the windows send it: integers within 32 bits as such (truncated toward
// zero), larger ones as 64-bit integers rather than cut, the rest as reals.
Json::Value NumberValue(double n) {
  // NaN becomes JSON null.
  if (std::isnan(n)) return Json::Value();
  const double t = std::trunc(n);
  // Examples: 3.7 gives the Int 3 and -2.5 gives -2.
  if (t >= -2147483648.0 && t <= 2147483647.0) return Json::Value(static_cast<Json::Int>(t));
  // 3e9 gives the Int64 3000000000. Infinities and values from 2^63 upward fail both tests and
  // keep the untruncated real n.
  if (t >= -9223372036854775808.0 && t < 9223372036854775808.0) return Json::Value(static_cast<Json::Int64>(t));
  return Json::Value(n);
}

}  // namespace

// The document being built: the values of the open containers, innermost last, each an
// object or array only once something went into it (jsoncpp's null turns into either).
struct OvJsonWriter {
  // A null value turns into an array on its first append and into an object on its first keyed
  // assignment.
  struct Open {
    Json::Value value;
    // Set from the begin call and used to choose where Put goes.
    bool object = false;
    std::optional<std::string> name;  // an object's next member
  };
  // The one top-level value. has_document blocks a second one.
  Json::Value document;
  bool has_document = false;
  // The stack of open containers. Put goes into the last one, and end moves that one into the
  // container below it or into document.
  std::vector<Open> open;

  // Inside an object, a value needs a pending name and consumes it. Repeating a name overwrites
  // the earlier member: name a, 1, name a, 2 gives {"a":2}.
  bool Put(Json::Value value) {
    if (open.empty()) {
      if (has_document) return false;
      document = std::move(value);
      has_document = true;
      return true;
    }
    Open& into = open.back();
    if (!into.object) {
      into.value.append(std::move(value));
      return true;
    }
    if (!into.name) return false;
    into.value[*into.name] = std::move(value);
    into.name.reset();
    return true;
  }
  bool Begin(bool object) {
    // Refuses a container after the top-level value is done, or inside an object that has no
    // pending name. That name stays on the parent until end puts the finished child under it.
    if (open.empty() ? has_document : open.back().object && !open.back().name) return false;
    open.push_back(Open{Json::Value(), object, std::nullopt});
    return true;
  }
};

// The text goes by size and need not end in NUL. The result is 1 only if parsing succeeds and
// every sink callback accepts.
OVJSON_EXPORT int ovjson_walk(const char* text, size_t size, int max_depth, const OvJsonSink* sink) {
  if (text == nullptr || sink == nullptr) return 0;
  try {
    const std::optional<Json::Value> root = Parse(text, size, max_depth);
    return root && Walk(*root, *sink) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

OVJSON_EXPORT int ovjson_member_texts(const char* text, size_t size, int max_depth, const char* const* keys, int count,
                                      OvJsonTakeAt take, void* context) {
  // keys may be null only when count is 0 or less. A count below 1 still parses the text and
  // returns 1 without calling take.
  if (text == nullptr || take == nullptr || (keys == nullptr && count > 0)) return 0;
  try {
    const std::optional<Json::Value> root = Parse(text, size, max_depth);
    if (!root || !root->isObject()) return 0;
    std::vector<std::string> texts;
    // Every text is gathered before take is first called, so a throw or failure here leaves take
    // uncalled.
    for (int i = 0; i < count; ++i) texts.push_back(MemberText(*root, keys[i]));
    // Each pointer is valid only during its take call, because texts is destroyed when the
    // function returns.
    for (int i = 0; i < count; ++i) take(context, i, texts[i].data(), texts[i].size());
    return 1;
  } catch (...) {
    return 0;
  }
}

// Uses its own reader that allows comments and sets no nesting limit. Returns 0 unless a version
// member exists and JsonValueToString accepts it.
OVJSON_EXPORT int ovjson_version_member(const char* text, size_t size, OvJsonTake take, void* context) {
  if (text == nullptr || take == nullptr) return 0;
  try {
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root, version;
    std::string errors, version_text;
    if (!reader->parse(text, text + size, &root, &errors)) return 0;
    if (!ovjson::JsonObjectMember(root, "version", &version) || !ovjson::JsonValueToString(version, &version_text)) {
      return 0;
    }
    take(context, version_text.data(), version_text.size());
    return 1;
  } catch (...) {
    return 0;
  }
}

// The outputs are written only when both fields are valid; on 0 they are left unchanged. A missing
// member_id or flag is written as 0.
OVJSON_EXPORT int ovjson_notice_keys(const char* text, size_t size, int64_t* member_id, int32_t* flag) {
  if (text == nullptr || member_id == nullptr || flag == nullptr) return 0;
  try {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(text, text + size, &root, &errors) || !root.isObject()) return 0;
    constexpr double kInt64End = 9223372036854775808.0;
    // The range reaches up to 2^64, so {"member_id": 18446744073709551615} passes and is stored as
    // -1.
    const auto member = Field(root, "member_id", -kInt64End, kInt64End * 2);
    const auto bits = Field(root, "flag", -2147483648.0, 2147483648.0);
    if (!member || !bits) return 0;
    *member_id = *member;
    *flag = static_cast<std::int32_t>(*bits);
    return 1;
  } catch (...) {  // jsoncpp raises on values it cannot convert
    return 0;
  }
}

// Returns null when allocation fails.
OVJSON_EXPORT OvJsonWriter* ovjson_writer_new(void) {
  try {
    return new OvJsonWriter;
  } catch (...) {
    return nullptr;
  }
}

OVJSON_EXPORT int ovjson_writer_begin_object(OvJsonWriter* writer) {
  try {
    return writer != nullptr && writer->Begin(true) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

OVJSON_EXPORT int ovjson_writer_begin_array(OvJsonWriter* writer) {
  try {
    return writer != nullptr && writer->Begin(false) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

OVJSON_EXPORT int ovjson_writer_end(OvJsonWriter* writer) {
  // Refuses when nothing is open, or when an object has a name still waiting for its value. These
  // checks come before the stack is touched.
  if (writer == nullptr || writer->open.empty() || (writer->open.back().object && writer->open.back().name)) return 0;
  try {
    Json::Value done = std::move(writer->open.back().value);
    writer->open.pop_back();
    // Put cannot refuse here in practice, because begin already checked the same slot. An empty
    // container is still null when it closes.
    return writer->Put(std::move(done)) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

OVJSON_EXPORT int ovjson_writer_name(OvJsonWriter* writer, const char* text, size_t size) {
  // Only one name may wait at a time; a second name before the value returns 0.
  if (writer == nullptr || text == nullptr || writer->open.empty() || !writer->open.back().object ||
      writer->open.back().name) {
    return 0;
  }
  try {
    // Copies exactly size bytes, NULs included.
    writer->open.back().name.emplace(text, size);
    return 1;
  } catch (...) {
    return 0;
  }
}

OVJSON_EXPORT int ovjson_writer_text(OvJsonWriter* writer, const char* text, size_t size) {
  if (writer == nullptr || text == nullptr) return 0;
  try {
    // Copies size bytes from text.
    return writer->Put(Json::Value(text, text + size)) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

OVJSON_EXPORT int ovjson_writer_number(OvJsonWriter* writer, double value) {
  if (writer == nullptr) return 0;
  try {
    return writer->Put(NumberValue(value)) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

OVJSON_EXPORT int ovjson_writer_boolean(OvJsonWriter* writer, int value) {
  if (writer == nullptr) return 0;
  try {
    return writer->Put(Json::Value(value != 0)) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

OVJSON_EXPORT int ovjson_writer_null(OvJsonWriter* writer) {
  if (writer == nullptr) return 0;
  try {
    return writer->Put(Json::Value()) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

OVJSON_EXPORT int ovjson_writer_finish(OvJsonWriter* writer, OvJsonTake take, void* context) {
  // Needs every container closed. Calling it without any value writes "null". The writer is not
  // reset, so calling it again produces the same text.
  if (writer == nullptr || take == nullptr || !writer->open.empty()) return 0;
  try {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    const std::string text = Json::writeString(builder, writer->document);
    take(context, text.data(), text.size());
    return 1;
  } catch (...) {
    return 0;
  }
}

// Deleting a null writer does nothing.
OVJSON_EXPORT void ovjson_writer_free(OvJsonWriter* writer) { delete writer; }
