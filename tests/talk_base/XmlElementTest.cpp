/*
 * Exercises the element tree: how qualified names order, how attribute and child lists keep
 * insertion order, how sibling lookup by name works, how text merges, how the body is replaced,
 * and how removal after a given child behaves. The tree is also written out and freed at a very
 * deep nesting. Each test builds a tree through AppendChildElement, AppendText and
 * AppendAttribute. It then reads the tree back by walking FirstChild/NextChild or
 * FirstAttribute/NextAttribute. Several tests append again after a removal to prove that the end
 * of the child list was updated, since appends always go to that end.
 */
#include "talk_base/xml/XmlElement.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "talk_base/xml/XmlText.h"

namespace buzz {
namespace {

// Shared element name with an empty namespace, so it equals any other unnamespaced "item".
const XmlQualifiedName kItem("", "item");

// The children as short strings: "<name>" for an element, the text for a text node.
std::vector<std::string> Children(const XmlElement& element) {
  std::vector<std::string> out;
  for (const XmlChild* child = element.FirstChild(); child != nullptr; child = child->NextChild()) {
    // A text node contributes its raw text and an element only its local name, so children
    // differing only by namespace or attributes look the same here.
    out.push_back(child->IsText() ? child->AsText()->GetText() : "<" + child->AsElement()->Name().LocalName() + ">");
  }
  return out;
}

XmlElement* AddChild(XmlElement& parent, const std::string& local) {
  // The parent takes ownership of the new element; the returned pointer lets tests keep building
  // beneath it.
  return parent.AppendChildElement(std::make_unique<XmlElement>(XmlQualifiedName("", local)));
}

TEST(XmlQualifiedName, ComparesLocalNameFirstThenNamespace) {
  // The local name decides first: "a" sorts before "b" even though "urn:z" sorts after "urn:a".
  EXPECT_LT(XmlQualifiedName("urn:z", "a").Compare(XmlQualifiedName("urn:a", "b")), 0);
  // With equal local names, the namespace decides.
  EXPECT_GT(XmlQualifiedName("urn:b", "a").Compare(XmlQualifiedName("urn:a", "a")), 0);
  EXPECT_EQ(XmlQualifiedName("urn:a", "a").Compare(XmlQualifiedName("urn:a", "a")), 0);
  // An empty namespace is a distinct namespace, not a wildcard.
  EXPECT_FALSE(XmlQualifiedName("urn:a", "a").Equals(XmlQualifiedName("", "a")));
}

TEST(XmlElement, AttributesKeepOrderAndTheFirstOfANameWins) {
  XmlElement element(kItem);
  const XmlQualifiedName id("", "id");
  const XmlQualifiedName nsid("urn:x", "id");
  EXPECT_EQ(element.GetAttribute(id), "");
  element.AppendAttribute(id, "1");
  element.AppendAttribute(nsid, "2");
  element.AppendAttribute(id, "3");  // no lookup for an existing one
  // GetAttribute returns the first match in list order, so the later "3" is never returned by it,
  // though it stays in the list as the walk below shows.
  EXPECT_EQ(element.GetAttribute(id), "1");
  // The namespace alone separates nsid from id.
  EXPECT_EQ(element.GetAttribute(nsid), "2");
  std::vector<std::string> values;
  for (const XmlAttribute* a = element.FirstAttribute(); a != nullptr; a = a->NextAttribute()) {
    values.push_back(a->Value());
  }
  EXPECT_EQ(values, (std::vector<std::string>{"1", "2", "3"}));
}

TEST(XmlElement, FindWalksChildElementsOfOneName) {
  XmlElement root(kItem);
  // The children become: server n=1, a text, other, server n=2, and a server in urn:x. The walk
  // must skip the text, the other element and the namespaced server.
  AddChild(root, "server")->AppendAttribute(XmlQualifiedName("", "n"), "1");
  root.AppendText("\n");
  AddChild(root, "other");
  AddChild(root, "server")->AppendAttribute(XmlQualifiedName("", "n"), "2");
  root.AppendChildElement(std::make_unique<XmlElement>(XmlQualifiedName("urn:x", "server")));
  std::vector<std::string> found;
  const XmlQualifiedName server("", "server");
  for (XmlElement* e = root.FindFirstChildElement(server); e != nullptr; e = e->FindNextSiblingElement(server)) {
    found.push_back(e->GetAttribute(XmlQualifiedName("", "n")));
  }
  EXPECT_EQ(found, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(root.FindFirstChildElement(XmlQualifiedName("", "absent")), nullptr);
  // A null element is refused with a null return and adds nothing, so the count below stays at the
  // five children appended above.
  EXPECT_EQ(root.AppendChildElement(nullptr), nullptr);
  EXPECT_EQ(Children(root).size(), 5u);
}

TEST(XmlElement, AppendTextMergesIntoATrailingTextNode) {
  XmlElement element(kItem);
  element.AppendText("ab");
  element.AppendText("cd");
  element.AppendText("");
  // Empty text and a zero length add nothing; the second argument caps how many characters are
  // taken.
  element.AppendText("xyz", 0);
  EXPECT_EQ(Children(element), (std::vector<std::string>{"abcd"}));
  AddChild(element, "br");
  // Once an element ends the list, new text starts a new node, and the length 1 keeps only the "e"
  // of "ef".
  element.AppendText("ef", 1);
  EXPECT_EQ(Children(element), (std::vector<std::string>{"abcd", "<br>", "e"}));
}

TEST(XmlElement, ReplaceBodyTextLeavesOneTextChild) {
  struct Case {
    const char* what;
    std::vector<std::string> before;  // "<x>" makes an element, anything else a text
    std::string text;
    std::vector<std::string> after;
  };
  // The last case shows that empty text removes every child instead of leaving an empty text node.
  const Case cases[] = {
      {"no children", {}, "new", {"new"}},
      {"one text", {"old"}, "new", {"new"}},
      {"mixed", {"old", "<x>", "tail"}, "new", {"new"}},
      {"one element", {"<x>"}, "new", {"new"}},
      {"empty deletes all", {"old", "<x>"}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XmlElement element(kItem);
    for (const std::string& child : c.before) {
      // Both branches of the conditional must share a type, hence the cast of AddChild's pointer
      // to void.
      child == "<x>" ? (void)AddChild(element, "x") : element.AppendText(child);
    }
    element.ReplaceBodyText(c.text);
    EXPECT_EQ(Children(element), c.after);
    AddChild(element, "end");  // the tail pointer is still right
    EXPECT_EQ(Children(element).back(), "<end>");
  }
}

TEST(XmlElement, RemoveChildAfterUnlinksAndKeepsTheTailRight) {
  XmlElement element(kItem);
  XmlChild* a = AddChild(element, "a");
  XmlChild* b = AddChild(element, "b");
  AddChild(element, "c");
  element.RemoveChildAfter(b);  // the last one
  // Because d lands right after b, the end of the list must have moved back to b when c was
  // removed.
  AddChild(element, "d");
  EXPECT_EQ(Children(element), (std::vector<std::string>{"<a>", "<b>", "<d>"}));
  EXPECT_EQ(element.FirstChild(), a);
  // A null position stands for "before the first child", so a is removed and b becomes first.
  element.RemoveChildAfter(nullptr);
  EXPECT_EQ(Children(element), (std::vector<std::string>{"<b>", "<d>"}));
}

TEST(XmlElement, RemoveChildAfterWithNothingAfterDoesNothing) {
  XmlElement element(kItem);
  element.RemoveChildAfter(nullptr);  // no children at all
  XmlChild* only = AddChild(element, "only");
  element.RemoveChildAfter(only);  // the last child has no follower
  EXPECT_EQ(Children(element), (std::vector<std::string>{"<only>"}));
  // After RemoveAllChildren the next append must become the first child again.
  element.RemoveAllChildren();
  EXPECT_EQ(element.FirstChild(), nullptr);
  AddChild(element, "again");
  EXPECT_EQ(Children(element), (std::vector<std::string>{"<again>"}));
}

TEST(XmlElement, AVeryDeepTreeIsWrittenAndFreedWithoutRecursion) {
  // The depth is set high so that per-level recursion when writing or destroying would risk the
  // stack; the test name and the reset below guard against that.
  constexpr int kDepth = 100000;
  auto root = std::make_unique<XmlElement>(kItem);
  XmlElement* leaf = root.get();
  for (int i = 0; i < kDepth; ++i) leaf = AddChild(*leaf, "d");
  leaf->AppendText("x");
  const std::string text = root->ToXmlString();
  // 13 characters for the root tags, plus 7 for each "<d></d>", plus 1 for the text: 13 + 700000 +
  // 1 = 700014.
  EXPECT_EQ(text.size(), std::string("<item></item>").size() + kDepth * std::string("<d></d>").size() + 1);
  EXPECT_EQ(text.substr(0, 12), "<item><d><d>");
  EXPECT_NE(text.find("<d><d>x</d></d>"), std::string::npos);
  // The last 15 characters are the innermost two closing d tags' neighbours and the root's closing
  // tag.
  EXPECT_EQ(text.substr(text.size() - 15), "</d></d></item>");
  root.reset();  // must not overflow the stack
}

}  // namespace
}  // namespace buzz
