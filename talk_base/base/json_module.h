// The JSON module's calls (ovjson/ovjson.h), loaded the first time a road needs JSON. The
// module lies beside the program ("orvane-json.so"); ORVANE_JSON_MODULE names another file
// (the tests' build tree). A missing module is logged once as "JSON unavailable" and every
// call below then answers as for text that is no JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ovjson/ovjson.h"

namespace talk_base {

struct JsonModuleCalls {
  bool loaded = false;
  decltype(&ovjson_walk) walk = nullptr;
  decltype(&ovjson_member_texts) member_texts = nullptr;
  decltype(&ovjson_version_member) version_member = nullptr;
  decltype(&ovjson_notice_keys) notice_keys = nullptr;
  decltype(&ovjson_writer_new) writer_new = nullptr;
  decltype(&ovjson_writer_begin_object) writer_begin_object = nullptr;
  decltype(&ovjson_writer_begin_array) writer_begin_array = nullptr;
  decltype(&ovjson_writer_end) writer_end = nullptr;
  decltype(&ovjson_writer_name) writer_name = nullptr;
  decltype(&ovjson_writer_text) writer_text = nullptr;
  decltype(&ovjson_writer_number) writer_number = nullptr;
  decltype(&ovjson_writer_boolean) writer_boolean = nullptr;
  decltype(&ovjson_writer_null) writer_null = nullptr;
  decltype(&ovjson_writer_finish) writer_finish = nullptr;
  decltype(&ovjson_writer_free) writer_free = nullptr;
};

// Loaded on the first call, from any thread; check loaded before calling through it.
const JsonModuleCalls& JsonModule();

// The root's "version" member of an update server's answer as text; nullopt when there is
// none (ovjson_version_member).
std::optional<std::string> JsonVersionMember(std::string_view text);

// The texts of a JSON object's members keys, in their order; nullopt for no JSON object
// (ovjson_member_texts).
std::optional<std::vector<std::string>> JsonMemberTexts(std::string_view text, int max_depth,
                                                        const std::vector<const char*>& keys);

// A JSON document written value by value (ovjson.h's writer); every call is false once
// one has failed or the module is missing.
class JsonWriter {
 public:
  JsonWriter();
  ~JsonWriter();
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  bool BeginObject();
  bool BeginArray();
  bool End();
  bool Name(std::string_view name);
  bool Text(std::string_view text);
  bool Number(double value);
  bool Boolean(bool value);
  bool Null();
  // The compact text; nullopt after a failed call or while a container is open.
  std::optional<std::string> Finish();

 private:
  bool Step(bool ok);

  OvJsonWriter* writer_ = nullptr;
  bool failed_ = false;
};

}  // namespace talk_base
