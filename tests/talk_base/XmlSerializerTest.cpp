/*
 * Tests writing a tree back to text. It covers prefixes invented from the namespace or reused,
 * declarations, escaping in attributes and text, and writing a subtree without its ancestors'
 * bindings. It also runs round trips through the parser and a seeded random-damage run.
 * ParseElement parses through a builder and returns its root or null. Dump renders a tree with
 * every namespace spelled out, so two trees compare as strings. Round-trip checks parse, write,
 * parse again and compare dumps, then require the second write to match the first.
 */
#include "talk_base/xml/XmlSerializer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "talk_base/xml/XmlBuilder.h"
#include "talk_base/xml/XmlElement.h"
#include "talk_base/xml/XmlParser.h"
#include "talk_base/xml/XmlText.h"

namespace buzz {
namespace {

std::unique_ptr<XmlElement> ParseElement(const std::string& text) {
  XmlBuilder builder;
  // The parse result is ignored; a failure shows up as a null root.
  XmlParser::ParseText(&builder, text);
  return builder.TakeElement();
}

// A tree as text that shows every name with its namespace, so two trees compare equal
// exactly when names, attributes, values, texts and their order are the same.
std::string Dump(const XmlChild& node) {
  // Texts are quoted but not escaped, so a dump is only good for comparison, never for reading
  // back.
  if (node.IsText()) return "'" + node.AsText()->GetText() + "'";
  const XmlElement& e = *node.AsElement();
  std::string out = "{" + e.Name().Namespace() + "}" + e.Name().LocalName() + "[";
  for (const XmlAttribute* a = e.FirstAttribute(); a != nullptr; a = a->NextAttribute()) {
    out += " {" + a->Name().Namespace() + "}" + a->Name().LocalName() + "='" + a->Value() + "'";
  }
  out += "](";
  for (const XmlChild* c = e.FirstChild(); c != nullptr; c = c->NextChild()) out += Dump(*c);
  return out + ")";
}

TEST(XmlSerializer, WritesNamesDeclarationsAndEscapes) {
  const XmlQualifiedName msg("urn:example:chat", "msg");
  struct Case { const char* what; std::unique_ptr<XmlElement> tree; const char* want; };
  std::vector<Case> cases;
  // With no binding in force, the writer proposes chat from the namespace and declares it on the
  // element.
  cases.push_back({"invented prefix", std::make_unique<XmlElement>(msg), R"(<chat:msg xmlns:chat="urn:example:chat"/>)"});

  auto nested = std::make_unique<XmlElement>(msg);
  // The child reuses the prefix its parent declared instead of declaring it again.
  nested->AppendChildElement(std::make_unique<XmlElement>(msg))->AppendText("hi");
  cases.push_back({"prefix reused", std::move(nested),
                   R"(<chat:msg xmlns:chat="urn:example:chat"><chat:msg>hi</chat:msg></chat:msg>)"});

  auto escaped = std::make_unique<XmlElement>(XmlQualifiedName("", "e"));
  escaped->AppendAttribute(XmlQualifiedName("", "v"), "a<b&\"d'>");
  escaped->AppendText("a<b&\"d'>");
  // Values are written in double quotes, so in attributes the double quote is escaped and the
  // single quote is not. Text escapes <, & and > and leaves both quotes.
  cases.push_back({"escapes", std::move(escaped), R"(<e v="a&lt;b&amp;&quot;d'&gt;">a&lt;b&amp;"d'&gt;</e>)"});

  auto own_default = std::make_unique<XmlElement>(msg);
  // An explicit xmlns attribute equal to the element's namespace lets the element be written
  // unprefixed.
  own_default->AppendAttribute(XmlQualifiedName("", "xmlns"), "urn:example:chat");
  cases.push_back({"own default declaration", std::move(own_default), R"(<msg xmlns="urn:example:chat"/>)"});

  auto breaks = std::make_unique<XmlElement>(XmlQualifiedName("", "e"));
  breaks->AppendAttribute(XmlQualifiedName("", "v"), "1\r\n2\t3");
  breaks->AppendText("1\r\n2\t3");
  // Carriage return is escaped in both places. In attributes, newline and tab are escaped too,
  // because a parser turns raw whitespace in values into spaces. Text keeps them raw.
  cases.push_back({"line breaks", std::move(breaks), "<e v=\"1&#13;&#10;2&#9;3\">1&#13;\n2\t3</e>"});

  auto odd_ns = std::make_unique<XmlElement>(XmlQualifiedName("urn:a&b\"<c>", "e"));
  // The namespace is escaped like any attribute value; the prefix proposed for it here is c.
  cases.push_back({"namespace escaped", std::move(odd_ns), R"(<c:e xmlns:c="urn:a&amp;b&quot;&lt;c&gt;"/>)"});

  auto attrs = std::make_unique<XmlElement>(XmlQualifiedName("", "e"));
  attrs->AppendAttribute(XmlQualifiedName("urn:x:ab", "one"), "1");
  attrs->AppendAttribute(XmlQualifiedName(kXmlNamespace, "lang"), "en");
  attrs->AppendAttribute(XmlQualifiedName("urn:y:ab", "two"), "2");
  // Attributes never take a default namespace, so each namespaced one needs a prefix. Both
  // namespaces end in ab, so the second becomes ab2. xml needs no declaration, and the
  // declarations follow the attributes.
  cases.push_back({"attribute prefixes", std::move(attrs),
                   R"(<e ab:one="1" xml:lang="en" ab2:two="2" xmlns:ab="urn:x:ab" xmlns:ab2="urn:y:ab"/>)"});

  auto plain_under_default = std::make_unique<XmlElement>(XmlQualifiedName("urn:d", "root"));
  plain_under_default->AppendAttribute(XmlQualifiedName("", "xmlns"), "urn:d");
  plain_under_default->AppendChildElement(std::make_unique<XmlElement>(XmlQualifiedName("", "plain")));
  // An unnamespaced child under a default must undeclare it with xmlns="", or it would be read
  // back in urn:d.
  cases.push_back({"no namespace under a default", std::move(plain_under_default),
                   R"(<root xmlns="urn:d"><plain xmlns=""/></root>)"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = c.tree->ToXmlString();
    EXPECT_EQ(text, c.want);
    const std::unique_ptr<XmlElement> back = ParseElement(text);
    ASSERT_NE(back, nullptr);
    // Declarations come back as attributes; everything the tree held survives.
    EXPECT_EQ(back->Name(), c.tree->Name());
    for (const XmlAttribute* a = c.tree->FirstAttribute(); a != nullptr; a = a->NextAttribute()) {
      EXPECT_EQ(back->GetAttribute(a->Name()), a->Value());
    }
    // The re-read tree carries its declarations as attributes, yet writing it must give the same
    // text without doubling them.
    EXPECT_EQ(back->ToXmlString(), text);
  }
}

TEST(XmlSerializer, StartsWithoutTheBindingsOfEnclosingElements) {
  const std::unique_ptr<XmlElement> root = ParseElement("<a xmlns='urn:a' xmlns:p='urn:p'><p:b/></a>");
  ASSERT_NE(root, nullptr);
  const XmlElement* inner = root->FindFirstChildElement(XmlQualifiedName("urn:p", "b"));
  ASSERT_NE(inner, nullptr);
  // The child is written alone, with its own declaration of p and without the parent's default.
  EXPECT_EQ(inner->ToXmlString(), R"(<p:b xmlns:p="urn:p"/>)");
}

// Reading, writing and reading again yields the same tree, and writing is then stable.
TEST(XmlSerializer, RoundTripsDocuments) {
  struct Case { const char* what; const char* text; const char* first_write; };
  // first_write drops the XML declaration, comments, instructions and the DOCTYPE. Entities and
  // CDATA become plain escaped text, character references become the characters, and a raw newline
  // in an attribute becomes a space.
  const Case cases[] = {
      {"settings file", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n  <user id=\"10001\">\n"
                        "    <autologin>1</autologin>\n  </user>\n</config>\n",
       "<config>\n  <user id=\"10001\">\n    <autologin>1</autologin>\n  </user>\n</config>"},
      {"namespaces", "<a xmlns='urn:a' xmlns:b='urn:b' b:x='1'><b:c xmlns:b='urn:other'/><d xmlns=''/></a>",
       R"(<a xmlns="urn:a" xmlns:b="urn:b" b:x="1"><b:c xmlns:b="urn:other"/><d xmlns=""/></a>)"},
      {"entities", "<!DOCTYPE a [<!ENTITY co 'Orvane &amp; co'>]><a t='&lt;&#x41;&#10;'>&co; &#169; &gt;</a>",
       "<a t=\"&lt;A&#10;\">Orvane &amp; co \xC2\xA9 &gt;</a>"},
      {"cdata", "<a><![CDATA[<not> & markup]]>tail</a>", "<a>&lt;not&gt; &amp; markuptail</a>"},
      {"comments and instructions", "<?pi before?><!--c--><a><!-- inside --><?pi in?>x<b/><!--x-->y</a><!--after-->",
       "<a>x<b/>y</a>"},
      {"utf-8 text", "<a n='\xE5\x90\x8D'>\xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x98\x80</a>",
       "<a n=\"\xE5\x90\x8D\">\xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x98\x80</a>"},
      {"line breaks in values", "<a v='1&#13;&#10;2&#9;3' w='x\ny'>1&#13;\n2</a>",
       "<a v=\"1&#13;&#10;2&#9;3\" w=\"x y\">1&#13;\n2</a>"},
      {"xml prefix", "<a xml:lang='zh' xml:space='preserve'> </a>", R"(<a xml:lang="zh" xml:space="preserve"> </a>)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<XmlElement> first = ParseElement(c.text);
    ASSERT_NE(first, nullptr);
    const std::string written = first->ToXmlString();
    EXPECT_EQ(written, c.first_write);
    const std::unique_ptr<XmlElement> second = ParseElement(written);
    ASSERT_NE(second, nullptr);
    // Equal dumps prove that the second parse rebuilt the same names, attributes, texts and order.
    EXPECT_EQ(Dump(*second), Dump(*first));
    EXPECT_EQ(second->ToXmlString(), written);
  }
}

// Seeded random damage to real documents: the parser must refuse or build a tree, never
// crash, and whatever it builds must survive a write and a re-read.
TEST(XmlSerializer, DamagedDocumentsAreRefusedOrRoundTrip) {
  const std::string seeds[] = {
      "<a xmlns='urn:a' xmlns:b='urn:b' b:x='1'><b:c y='&lt;'>t&amp;<![CDATA[x]]></b:c><d xmlns=''/></a>",
      "<?xml version='1.0' encoding='UTF-8'?><cfg><s id='1' v='\xE4\xBD\xA0&#10;'>x</s><!--c--><?p?></cfg>",
      "<!DOCTYPE a [<!ENTITY e 'v'>]><a p='&e;'>&e;&e;<b/></a>",
  };
  // Edit characters are mostly markup and name characters, plus two non-ASCII bytes, so edits tend
  // to hit the syntax.
  const std::string alphabet = "<>/&;:='\"!?[]-# \n\r\tabxmlns\xC3\xA9";
  // A fixed seed makes every run apply the same edits, so a failure can be reproduced.
  std::mt19937 random(20240611);
  int refused = 0;
  int built = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = seeds[round % 3];
    // Each round makes one to four edits: a replacement, a deletion of one to three bytes, or an
    // insertion.
    const int edits = 1 + static_cast<int>(random() % 4);
    // The emptiness check keeps random() % text.size() from dividing by zero after deletions.
    for (int i = 0; i < edits && !text.empty(); ++i) {
      const std::size_t at = random() % text.size();
      switch (random() % 3) {
        case 0: text[at] = alphabet[random() % alphabet.size()]; break;
        case 1: text.erase(at, 1 + random() % 3); break;
        default: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
      }
    }
    SCOPED_TRACE(text);
    const std::unique_ptr<XmlElement> first = ParseElement(text);
    if (first == nullptr) {
      ++refused;
      continue;
    }
    ++built;
    const std::string written = first->ToXmlString();
    const std::unique_ptr<XmlElement> second = ParseElement(written);
    // Whatever the parser accepted, the writer must produce text that it accepts again.
    ASSERT_NE(second, nullptr) << written;
    ASSERT_EQ(Dump(*second), Dump(*first));
  }
  // Both counts must be nonzero, so the run exercises refusal as well as the writer.
  EXPECT_GT(refused, 0);
  EXPECT_GT(built, 100);  // the damage leaves enough documents readable to test the writer
}

}  // namespace
}  // namespace buzz
