#include "talk_base/http/json_text.h"

#include <exception>
#include <memory>

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

namespace talk_base {

namespace {

const Json::CharReaderBuilder& Reader() {
  static const Json::CharReaderBuilder reader = [] {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;  // nothing reads them, and the writer would print them
    // jsoncpp counts the values it is inside, this one included: a limit of n reads values
    // down to depth n and throws below that.
    builder["stackLimit"] = kMaxJsonDepth;
    return builder;
  }();
  return reader;
}

const Json::StreamWriterBuilder& Writer() {
  static const Json::StreamWriterBuilder writer = [] {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["commentStyle"] = "None";
    builder["emitUTF8"] = true;
    return builder;
  }();
  return writer;
}

}  // namespace

bool ParseJson(std::string_view text, Json::Value* root, std::string* errors) {
  std::string words;
  try {
    const std::unique_ptr<Json::CharReader> reader(Reader().newCharReader());
    if (reader->parse(text.data(), text.data() + text.size(), root, &words)) return true;
  } catch (const std::exception& e) {
    words = e.what();
  }
  if (errors != nullptr) *errors = std::move(words);
  return false;
}

std::string WriteJson(const Json::Value& value) { return Json::writeString(Writer(), value); }

bool JsonValueToString(const Json::Value& value, std::string* text) {
  switch (value.type()) {
    case Json::stringValue:
      *text = value.asString();
      return true;
    case Json::booleanValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
      *text = WriteJson(value);
      return true;
    default:
      return false;
  }
}

}  // namespace talk_base
