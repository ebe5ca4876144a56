/*
 * Tests the namespace stack used when reading and writing names. It covers how a short prefix is
 * proposed from a namespace string, and how prefixes resolve through nested scopes with the newest
 * binding winning. It also checks that PopScope discards a scope's bindings and that
 * DeclareNewPrefix numbers a prefix when the proposal is already taken. Bind works before any
 * PushScope. The reserved xml and xmlns prefixes resolve without being bound.
 */
#include "talk_base/xml/XmlNamespaceStack.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace buzz {
namespace {

TEST(XmlNamespaceStack, ProposesAShortPrefixFromTheNamespaceText) {
  struct Case { const char* name_space; const char* want; };
  const Case cases[] = {
      {"urn:example:chat.xsd", "chat"},       // extension cut, a run of 4 stays whole
      {"urn:example:configuration", "con"},   // a long run is cut to 3
      {"urn:xmlthing", "ns"},                 // reserved beginning
      {"urn:1:2", "urn"},
      {"http://example.com/Server/", "ser"},  // trailing non-letters skipped, lower-cased
      {"http://example.com/ab.longer", "lon"},  // a full stop far from the end is no extension
      {"1234", "ns"},
      {"", "ns"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name_space);
    // ProposePrefix is static, so its answer depends only on the namespace text and never on
    // bindings.
    EXPECT_EQ(XmlNamespaceStack::ProposePrefix(c.name_space), c.want);
  }
}

TEST(XmlNamespaceStack, ResolvesPrefixesNewestFirstAndForgetsClosedScopes) {
  XmlNamespaceStack stack;
  // With nothing bound, the empty prefix maps to the empty namespace and an unknown prefix has no
  // answer.
  EXPECT_EQ(stack.NamespaceOfPrefix(""), std::optional<std::string>(""));
  EXPECT_EQ(stack.NamespaceOfPrefix("p"), std::nullopt);
  EXPECT_EQ(stack.NamespaceOfPrefix("xml"), std::optional<std::string>(kXmlNamespace));
  EXPECT_EQ(stack.NamespaceOfPrefix("xmlns"), std::optional<std::string>(kXmlnsNamespace));
  stack.Bind("XMLfoo", "urn:x");
  EXPECT_EQ(stack.NamespaceOfPrefix("XMLfoo"), std::nullopt);  // reserved, never looked up

  stack.PushScope();
  stack.Bind("p", "urn:outer");
  stack.PushScope();
  stack.Bind("p", "urn:inner");
  stack.Bind("", "urn:default");
  EXPECT_EQ(stack.NamespaceOfPrefix("p"), std::optional<std::string>("urn:inner"));
  EXPECT_EQ(stack.PrefixOfNamespace("urn:outer", false), std::nullopt);  // p is shadowed
  EXPECT_EQ(stack.PrefixOfNamespace("urn:default", false), std::optional<std::string>(""));
  EXPECT_EQ(stack.PrefixOfNamespace("urn:default", true), std::nullopt);  // no default for attributes
  // For attributes, the empty namespace is written without a prefix. For elements, no answer
  // exists while a default is in force, because an unprefixed element would take urn:default.
  EXPECT_EQ(stack.PrefixOfNamespace("", true), std::optional<std::string>(""));
  EXPECT_EQ(stack.PrefixOfNamespace("", false), std::nullopt);
  // The xml namespace maps to its reserved prefix without any Bind.
  EXPECT_EQ(stack.PrefixOfNamespace(kXmlNamespace, true), std::optional<std::string>("xml"));
  stack.PopScope();
  EXPECT_EQ(stack.NamespaceOfPrefix("p"), std::optional<std::string>("urn:outer"));
  // After the pop, the outer p is visible again and usable for attributes too.
  EXPECT_EQ(stack.PrefixOfNamespace("urn:outer", true), std::optional<std::string>("p"));
  // QualifiedText joins prefix and local name with a colon; an empty namespace gives the bare
  // local name.
  EXPECT_EQ(stack.QualifiedText(XmlQualifiedName("urn:outer", "a"), false), "p:a");
  EXPECT_EQ(stack.QualifiedText(XmlQualifiedName("", "a"), false), "a");
  stack.PopScope();
  // The second pop removes the scope that held the outer p.
  EXPECT_EQ(stack.NamespaceOfPrefix("p"), std::nullopt);
}

TEST(XmlNamespaceStack, DeclaresNumberedPrefixesWhenTheProposalIsTaken) {
  XmlNamespaceStack stack;
  stack.Bind("chat", "urn:other");
  // The proposal "chat" is bound to another namespace, so a number is appended starting at 2. Each
  // call also binds its result, so the next call gets 3.
  EXPECT_EQ(stack.DeclareNewPrefix("urn:a:chat", false), std::optional<std::string>("chat2"));
  EXPECT_EQ(stack.DeclareNewPrefix("urn:b:chat", false), std::optional<std::string>("chat3"));
  EXPECT_EQ(stack.DeclareNewPrefix("urn:a:chat", true), std::nullopt);  // already named
  EXPECT_EQ(stack.NamespaceOfPrefix("chat3"), std::optional<std::string>("urn:b:chat"));
}

TEST(XmlNamespaceStack, DeclaresTheDefaultForAnElementWithoutNamespaceUnderADefault) {
  XmlNamespaceStack stack;
  // With no default in force, an unnamespaced element needs no declaration.
  EXPECT_EQ(stack.DeclareNewPrefix("", false), std::nullopt);
  stack.Bind("", "urn:default");
  EXPECT_EQ(stack.DeclareNewPrefix("", true), std::nullopt);
  EXPECT_EQ(stack.DeclareNewPrefix("", false), std::optional<std::string>(""));  // xmlns="", never a prefix
  // DeclareNewPrefix binds what it returns, so element names in the empty namespace now resolve to
  // the empty prefix.
  EXPECT_EQ(stack.PrefixOfNamespace("", false), std::optional<std::string>(""));
}

}  // namespace
}  // namespace buzz
