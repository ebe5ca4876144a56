// Parses one XML file into the project's element tree and lets it go, as a settings or
// server directory read does; prints the heap the tree held beside the document's size.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "talk_base/xml/XmlBuilder.h"
#include "talk_base/xml/XmlParser.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: xml_parse file\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream read;
  read << in.rdbuf();
  const std::string text = read.str();
  const std::size_t before = mallinfo2().uordblks;
  const auto start = std::chrono::steady_clock::now();
  std::size_t tree_bytes = 0;
  {
    buzz::XmlBuilder builder;
    if (!buzz::XmlParser::ParseText(&builder, text) || builder.BuiltElement() == nullptr) {
      std::fprintf(stderr, "%s: not parsed\n", argv[1]);
      return 1;
    }
    tree_bytes = mallinfo2().uordblks - before;
  }
  const std::chrono::duration<double> section = std::chrono::steady_clock::now() - start;
  std::printf("tree_bytes %zu\ndoc_bytes %zu\nsection_s %.6f\n", tree_bytes, text.size(), section.count());
  return 0;
}
