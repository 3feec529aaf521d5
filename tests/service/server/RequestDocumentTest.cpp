/*
 * Checks that ParseRequest accepts a text only when it is one well-formed XML document around the
 * root <x>, and that RequestType then reads the root's type. Every accepted case wraps the same
 * root, so the test checks its name and type; every refused case must make ParseRequest throw.
 */
#include "service/server/RequestDocument.h"

#include <gtest/gtest.h>

#include <string>

namespace vqtm::server {
namespace {

// name becomes the generated test's name through the lambda passed to INSTANTIATE_TEST_SUITE_P, so
// each name must be unique and a valid test name.
struct DocumentCase {
  const char* name;
  std::string text;
  bool document;  // one well-formed document, whose root is <x>
};

class RequestDocumentCases : public ::testing::TestWithParam<DocumentCase> {};

// Only one well-formed XML document is a request: what may stand beside its
// root element is fixed by the XML grammar, anything else is refused whole.
TEST_P(RequestDocumentCases, AcceptOneWellFormedDocumentOnly) {
  const DocumentCase& c = GetParam();
  // The returned root is a handle into this document, so the document must outlive it.
  pugi::xml_document document;
  if (c.document) {
    const pugi::xml_node root = ParseRequest(document, c.text);
    EXPECT_STREQ(root.name(), "x");
    // Every accepted case's root carries type="EraseCard", whether through kRoot or the inline
    // root of CommentInsideTheRoot.
    EXPECT_EQ(RequestType(root), "EraseCard");
  } else {
    // Any exception counts; the type of a refusal is not pinned.
    EXPECT_ANY_THROW(ParseRequest(document, c.text));
  }
}

// The shared root: cases add material only outside <x>, so each verdict turns on what stands
// beside the root.
const std::string kRoot = R"(<x type="EraseCard"><a>1</a></x>)";

// Accepted cases put whitespace, one declaration (optionally after a byte-order mark or
// whitespace), comments, processing instructions or one document type beside the root. Refused
// cases add text, entities, CDATA or control characters, a second element, a misplaced, repeated,
// versionless or capitalised declaration, a late or repeated document type, or lack a closed root.
INSTANTIATE_TEST_SUITE_P(
    Documents, RequestDocumentCases,
    ::testing::Values(
        DocumentCase{"RootAlone", kRoot, true},
        DocumentCase{"WhiteSpaceAround", " \t\r\n" + kRoot + "\r\n \t", true},
        DocumentCase{"Declaration", R"(<?xml version="1.0" encoding="UTF-8"?>)" + kRoot, true},
        DocumentCase{"DeclarationAfterByteOrderMark", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n" + kRoot, true},
        DocumentCase{"WhiteSpaceBeforeTheDeclaration", "\r\n \t<?xml version=\"1.0\"?>" + kRoot, true},
        DocumentCase{"ByteOrderMarkAndWhiteSpaceBeforeTheDeclaration", "\xEF\xBB\xBF\n<?xml version=\"1.0\"?>" + kRoot,
                     true},
        DocumentCase{"CommentsAround", "<!-- hotel system -->" + kRoot + "<!-- end -->", true},
        DocumentCase{"ProcessingInstructionsAround", "<?xml-stylesheet href=\"a.xsl\"?>" + kRoot + "<?app done?>",
                     true},
        DocumentCase{"DeclarationCommentAndDocumentType",
                     "<?xml version=\"1.0\"?>\n<!-- c -->\n<!DOCTYPE x>\n" + kRoot + "\n", true},
        DocumentCase{"CommentInsideTheRoot", R"(<x type="EraseCard"><!-- c --><a>1<?p?></a></x>)", true},
        DocumentCase{"TextBeforeTheRoot", "junk" + kRoot, false},
        DocumentCase{"TextAfterTheRoot", kRoot + "junk", false},
        DocumentCase{"EntityBeforeTheRoot", "&amp;" + kRoot, false},
        DocumentCase{"CharacterDataAfterTheRoot", kRoot + "<![CDATA[x]]>", false},
        DocumentCase{"ControlCharacterBeforeTheRoot", "\v" + kRoot, false},
        DocumentCase{"SecondElementAfterTheRoot", kRoot + "<y/>", false},
        DocumentCase{"ElementBeforeTheRoot", "<y/>" + kRoot, false},
        DocumentCase{"RootTwice", kRoot + kRoot, false},
        DocumentCase{"TextBeforeTheDeclaration", "a<?xml version=\"1.0\"?>" + kRoot, false},
        DocumentCase{"DeclarationAfterAComment", "<!-- c --><?xml version=\"1.0\"?>" + kRoot, false},
        DocumentCase{"DeclarationAfterTheRoot", kRoot + "<?xml version=\"1.0\"?>", false},
        DocumentCase{"DeclarationTwice", "<?xml version=\"1.0\"?><?xml version=\"1.0\"?>" + kRoot, false},
        DocumentCase{"DeclarationWithoutVersion", "<?xml encoding=\"UTF-8\"?>" + kRoot, false},
        DocumentCase{"ReservedNameInCapitals", "<?XML version=\"1.0\"?>" + kRoot, false},
        DocumentCase{"DocumentTypeAfterTheRoot", kRoot + "<!DOCTYPE x>", false},
        DocumentCase{"DocumentTypeTwice", "<!DOCTYPE x><!DOCTYPE x>" + kRoot, false},
        DocumentCase{"CommentOnly", "<!-- c -->", false},
        DocumentCase{"WhiteSpaceOnly", " \r\n", false},
        DocumentCase{"Empty", "", false},
        DocumentCase{"Unclosed", R"(<x type="EraseCard">)", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vqtm::server
