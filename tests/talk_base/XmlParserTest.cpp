/*
 * Tests the streaming parser with its tree builder and a recording handler. It checks the tree
 * that is built and how prefixes resolve as bindings come and go. It also checks which inputs are
 * refused and with which error code, the size and depth caps, reported positions, and that only
 * the first error is reported. The Parse helper runs ParseText through an XmlBuilder subclass that
 * records the code passed to OnError. It then takes whatever element the builder holds. The tests
 * expect the builder to hold no tree after an error and to drop text outside the root.
 */
#include "talk_base/xml/XmlParser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "talk_base/xml/XmlBuilder.h"
#include "talk_base/xml/XmlText.h"

namespace buzz {
namespace {

struct Parsed {
  bool ok = false;
  // Zero means OnError was never called.
  int error = 0;
  std::unique_ptr<XmlElement> root;
};

// Parses through a builder and keeps the error code it was told.
Parsed Parse(const std::string& text) {
  struct Builder : XmlBuilder {
    int error = 0;
    void OnError(XmlParseContext* context, int code) override {
      error = code;
      // Forwarding keeps the base builder's own error handling; the subclass only adds the
      // recording.
      XmlBuilder::OnError(context, code);
    }
  } builder;
  Parsed out;
  out.ok = XmlParser::ParseText(&builder, text);
  out.error = builder.error;
  // The root is taken even on failure, so tests can check that nothing was built.
  out.root = builder.TakeElement();
  return out;
}

TEST(XmlParser, BuildsElementsAttributesAndTextWithResolvedNamespaces) {
  const Parsed p = Parse(
      "<?xml version='1.0' encoding='utf-8' standalone='yes'?>\n"
      "<cfg xmlns='urn:cfg' xmlns:s='urn:srv' s:id='7' plain='v'>"
      "<s:server>a &amp; b</s:server> <item xml:lang='en'/></cfg>trailing? no\n");
  ASSERT_FALSE(p.ok);  // text after the root element is an error

  const Parsed q = Parse(
      "<?xml version='1.0' encoding='utf-8' standalone='yes'?>\n"
      "<cfg xmlns='urn:cfg' xmlns:s='urn:srv' s:id='7' plain='v'>"
      "<s:server>a &amp; b</s:server> <item xml:lang='en'/></cfg>\n");
  // The recorded code is printed if the parse fails, to show which check refused it.
  ASSERT_TRUE(q.ok) << q.error;
  const XmlElement& root = *q.root;
  // The default from xmlns='urn:cfg' applies to the unprefixed root.
  EXPECT_EQ(root.Name(), XmlQualifiedName("urn:cfg", "cfg"));
  EXPECT_EQ(root.GetAttribute(XmlQualifiedName("urn:srv", "id")), "7");
  EXPECT_EQ(root.GetAttribute(XmlQualifiedName("", "plain")), "v");  // attributes take no default namespace
  EXPECT_EQ(root.GetAttribute(XmlQualifiedName("", "xmlns")), "urn:cfg");  // declarations are kept
  // A prefixed declaration is kept as an attribute in the xmlns namespace, named by its prefix.
  EXPECT_EQ(root.GetAttribute(XmlQualifiedName(kXmlnsNamespace, "s")), "urn:srv");
  const XmlElement* server = root.FindFirstChildElement(XmlQualifiedName("urn:srv", "server"));
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->FirstChild()->AsText()->GetText(), "a & b");  // one node though Expat splits it
  EXPECT_EQ(server->FirstChild()->NextChild(), nullptr);
  ASSERT_TRUE(server->NextChild()->IsText());  // whitespace between elements is kept
  EXPECT_EQ(server->NextChild()->AsText()->GetText(), " ");
  // item also takes the default namespace, and xml:lang resolves through the built-in xml prefix.
  const XmlElement* item = root.FindFirstChildElement(XmlQualifiedName("urn:cfg", "item"));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->GetAttribute(XmlQualifiedName(kXmlNamespace, "lang")), "en");
}

// Equal raw names are resolved once and shared, so a binding that comes or goes in the
// middle of a document must still change what the same raw name means.
TEST(XmlParser, ARepeatedNameFollowsTheBindingsInForce) {
  const Parsed p = Parse(
      "<p:a xmlns:p='urn:1' xmlns='urn:d'>"
      "<p:b/><b/>"
      "<p:b xmlns:p='urn:2'><b xmlns='urn:e' p:x='1'/></p:b>"
      "<p:b p:x='2'/><b/>"
      "</p:a>");
  ASSERT_TRUE(p.ok);
  std::vector<std::string> seen;
  for (const XmlChild* c = p.root->FirstChild(); c != nullptr; c = c->NextChild()) {
    // Every root child here is an element, so AsElement is used without an IsText check.
    const XmlElement* e = c->AsElement();
    seen.push_back(e->Name().Namespace() + " " + e->Name().LocalName());
    if (const XmlElement* inner = e->FindFirstChildElement(XmlQualifiedName("urn:e", "b"))) {
      seen.push_back("inner " + inner->GetAttribute(XmlQualifiedName("urn:2", "x")));
    }
    if (const XmlAttribute* a = e->FirstAttribute()) seen.push_back(a->Name().Namespace() + " " + a->Value());
  }
  // Child by child: p:b is in urn:1, and b takes the default urn:d. The third child rebinds p to
  // urn:2. Its inner b, with default urn:e, has p:x in urn:2, and the third child's first
  // attribute is its xmlns:p declaration. After it closes, p:b and its p:x are in urn:1 again, and
  // b is in urn:d.
  EXPECT_EQ(seen, (std::vector<std::string>{"urn:1 b", "urn:d b", "urn:2 b", "inner 1",
                                            std::string(kXmlnsNamespace) + " urn:2", "urn:1 b", "urn:1 2", "urn:d b"}));
}

TEST(XmlParser, RefusesWhatItCannotReadWithTheRightCode) {
  struct Case { const char* what; std::string text; int error; };  // error 0: any failure
  // The last case nests entities, each level ten references to the previous one, starting from 10
  // characters. Nine levels and ten uses in the body would expand to 10^10 characters, so it must
  // be refused instead of built.
  const Case cases[] = {
      {"empty text", "", kXmlErrorNoElements},
      {"version 1.1", "<?xml version='1.1'?><a/>", kXmlErrorSyntax},
      {"standalone no", "<?xml version='1.0' standalone='no'?><a/>", kXmlErrorSyntax},
      {"latin-1", "<?xml version='1.0' encoding='ISO-8859-1'?><a/>", kXmlErrorIncorrectEncoding},
      {"empty prefix declaration", "<a xmlns:p=''/>", kXmlErrorSyntax},
      {"unbound element prefix", "<p:a/>", kXmlErrorSyntax},
      {"unbound attribute prefix", "<a p:x='1'/>", kXmlErrorSyntax},
      {"prefix bound in a closed scope", "<a><b xmlns:p='urn:p'/><p:c/></a>", kXmlErrorSyntax},
      {"empty prefix", "<a :x='1'/>", kXmlErrorSyntax},
      {"empty local name", "<a xmlns:p='urn:p'><p:/></a>", kXmlErrorSyntax},
      {"reserved prefix", "<xmlfoo:a/>", kXmlErrorSyntax},
      // Names Expat reads but namespaces do not; kept, each would be written as text no parser reads.
      {"prefix declared with a digit first", "<a xmlns:p='urn:p'><p:b xmlns:0='urn:p'/></a>", kXmlErrorSyntax},
      {"local name with a digit first", "<a xmlns:p='urn:p'><p:0/></a>", kXmlErrorSyntax},
      {"local name with a colon", "<a xmlns:p='urn:p'><p:b:c/></a>", kXmlErrorSyntax},
      {"prefix with a dot first", "<a xmlns:p='urn:p'><p:b xmlns:.q='urn:q'/></a>", kXmlErrorSyntax},
      {"two prefixes, one namespace", "<a xmlns:p='urn:x' xmlns:q='urn:x' p:n='1' q:n='2'/>", kXmlErrorSyntax},
      {"same attribute twice", "<a n='1' n='2'/>", 0},
      {"tag mismatch", "<a><b></a></b>", 0},
      {"unclosed", "<a><b>", 0},
      {"two roots", "<a/><b/>", 0},
      {"undefined entity", "<a>&nope;</a>", 0},
      {"bad UTF-8", "<a>\xC3\x28</a>", 0},
      {"NUL byte", std::string("<a>\0</a>", 8), 0},
      {"text only", "just text", 0},
      {"entity expansion bomb",
       "<!DOCTYPE a [<!ENTITY a '0123456789'>"
       "<!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'><!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'>"
       "<!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'><!ENTITY e '&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;'>"
       "<!ENTITY f '&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;'><!ENTITY g '&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;'>"
       "<!ENTITY h '&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;'><!ENTITY i '&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;'>]>"
       "<a>&i;&i;&i;&i;&i;&i;&i;&i;&i;&i;</a>",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Parsed p = Parse(c.text);
    // Every case must fail with a nonzero code and leave no tree. Only cases with a named code
    // also check which one was reported.
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.root, nullptr);
    EXPECT_NE(p.error, 0);
    if (c.error != 0) {
      EXPECT_EQ(p.error, c.error);
    }
  }
}

TEST(XmlParser, AcceptsEncodingsThatBeginWithUtf8AndEmptyDefaultDeclarations) {
  // The encoding name is matched without regard to case, and xmlns='' is accepted both at the top
  // and to undeclare an outer default.
  for (const char* text : {"<?xml version='1.0' encoding='UTF-8'?><a/>",
                           "<?xml version='1.0'?><a xmlns=''/>", "<a xmlns='urn:a'><b xmlns=''/></a>"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(Parse(text).ok);
  }
  const Parsed p = Parse("<a xmlns='urn:a'><b xmlns=''/></a>");
  // Under urn:a, xmlns='' returns b to no namespace, so b is found with an empty namespace.
  EXPECT_NE(p.root->FindFirstChildElement(XmlQualifiedName("", "b")), nullptr);
}

TEST(XmlParser, RefusesTextsOverTheSizeCapAndNestingOverTheDepthCap) {
  // The text alone fills kMaxXmlTextBytes, so with the tags the input is 7 bytes over the cap.
  std::string big = "<a>" + std::string(kMaxXmlTextBytes, 'x') + "</a>";
  // Exceeding the size cap is reported with the no-memory code.
  EXPECT_EQ(Parse(big).error, kXmlErrorNoMemory);

  auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<d>";
    for (int i = 0; i < depth; ++i) text += "</d>";
    return text;
  };
  // Exactly kMaxXmlDepth levels are accepted. One more is refused with the same code as the size
  // cap and leaves no tree.
  EXPECT_TRUE(Parse(nested(kMaxXmlDepth)).ok);
  const Parsed deep = Parse(nested(kMaxXmlDepth + 1));
  EXPECT_EQ(deep.error, kXmlErrorNoMemory);
  EXPECT_EQ(deep.root, nullptr);
  // A far deeper input gets the same code.
  EXPECT_EQ(Parse(nested(100000)).error, kXmlErrorNoMemory);
}

// Records every event with the position the context reports for it.
struct Recorder : XmlParseHandler {
  std::vector<std::string> events;
  void Note(XmlParseContext* context, const std::string& what) {
    std::uint32_t line = 0, column = 0, byte = 0;
    context->GetPosition(&line, &column, &byte);
    // Each event becomes what@line:column:byte, so order and positions compare as plain strings.
    events.push_back(what + "@" + std::to_string(line) + ":" + std::to_string(column) + ":" + std::to_string(byte));
  }
  void OnStartElement(XmlParseContext* c, const char* name, const char**) override {
    Note(c, std::string("<") + name);
    if (std::string(name) == "p:c") {
      c->SetError(kXmlErrorSyntax);
      c->SetError(kXmlErrorNoMemory);  // the first one stands
    }
  }
  void OnEndElement(XmlParseContext* c, const char* name) override { Note(c, std::string("/") + name); }
  void OnText(XmlParseContext* c, const char* text, std::size_t n) override { Note(c, "'" + std::string(text, n)); }
  void OnError(XmlParseContext* c, int code) override { Note(c, "error " + std::to_string(code)); }
};

TEST(XmlParser, ReportsPositionsAndStopsAfterTheFirstErrorWhichComesOnce) {
  Recorder recorder;
  XmlParser parser(&recorder);
  const std::string text = "<a>\n <b/><p:c/><d/></a>";
  // Lines count from 1, and columns and bytes from 0. The newline at byte 3 and the space at byte
  // 4 arrive as separate text events. The end of <b/> is reported at byte 9, the same place as the
  // following <p:c start. The handler's first error is reported once, as error 2, and no events
  // follow for d or the closing a.
  EXPECT_FALSE(parser.ParseChunk(text.data(), text.size()));
  EXPECT_FALSE(parser.ParseChunk("<a/>", 4));  // a parser serves one text
  const std::vector<std::string> want = {"<a@1:0:0", "'\n@1:3:3", "' @2:0:4", "<b@2:1:5", "/b@2:5:9",
                                         "<p:c@2:5:9", "error 2@2:5:9"};
  EXPECT_EQ(recorder.events, want);
}

TEST(XmlParser, BuilderDropsTextOutsideElementsAndKeepsNoTreeAfterAnError) {
  XmlBuilder builder;
  // Before any parse the builder holds no element.
  EXPECT_EQ(builder.BuiltElement(), nullptr);
  // The comment, the instruction and the whitespace around the root are not kept; only the root
  // and its text are written back.
  ASSERT_TRUE(XmlParser::ParseText(&builder, "<!-- c --> <?pi x?>\n<a>t</a>\n"));
  ASSERT_NE(builder.BuiltElement(), nullptr);
  EXPECT_EQ(builder.BuiltElement()->ToXmlString(), "<a>t</a>");

  XmlBuilder failing;
  // The input ends with c and a unclosed, so the parse fails and the builder ends with no element.
  EXPECT_FALSE(XmlParser::ParseText(&failing, "<a><b>text</b><c>"));
  EXPECT_EQ(failing.BuiltElement(), nullptr);
}

}  // namespace
}  // namespace buzz
