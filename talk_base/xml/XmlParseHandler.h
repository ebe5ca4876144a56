// Receives the events of one parse. After OnError no further event arrives.
#pragma once

#include <cstddef>

namespace buzz {

class XmlParseContext;

class XmlParseHandler {
 public:
  virtual ~XmlParseHandler() = default;
  // attributes: name, value, name, value, ..., ending with a null name.
  virtual void OnStartElement(XmlParseContext* context, const char* name, const char** attributes) = 0;
  virtual void OnEndElement(XmlParseContext* context, const char* name) = 0;
  virtual void OnText(XmlParseContext* context, const char* text, std::size_t length) = 0;
  virtual void OnError(XmlParseContext* context, int code) = 0;
};

}  // namespace buzz
