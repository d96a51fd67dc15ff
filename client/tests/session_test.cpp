#include "document_fixture.h"

namespace {

using SessionTest = DocumentTest;

TEST_F(SessionTest, ASecondClientBindsToTheObjectThatTheFirstCreated) {
  const std::string reference = serverEntry("Brief");
  EXPECT_EQ(reference.rfind("IOR:", 0), 0u) << reference;
  DocumentClient& bob = newClient("bob");
  EXPECT_EQ(openText(bob, "Brief"), 0);
  EXPECT_EQ(editorLines(bob), editorLines(client()));
  EXPECT_EQ(userNames(bob), (std::vector<std::string>{"anna", "bob"}));
  EXPECT_EQ(serverEntry("Brief"), reference);
}

}  // namespace
