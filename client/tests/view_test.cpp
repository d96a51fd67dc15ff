#include "document_fixture.h"

namespace {

using ViewTest = DocumentTest;

TEST_F(ViewTest, AFreshTextShowsItsLinesAndTheStatusOfTheFirst) {
  EXPECT_EQ(editorLines(client()),
            (std::vector<std::string>{"erste Zeile", "zweite Zeile", "dritte Zeile"}));
  EXPECT_EQ(window().infoArea.text(), "Zeile: 1 ID: 0 Sperre:  VNr: 0");
  ASSERT_EQ(client().lineRecords.size(), 3u);
  for (somLong k = 0; k < 3; ++k) EXPECT_EQ(client().lineRecords[k].id, k);
  EXPECT_EQ(userNames(client()), std::vector<std::string>{"anna"});
  EXPECT_EQ(window().frame.client(), client().splitCanvas.get());
  EXPECT_EQ(window().menuBar.menuId(), unsigned(MENU_TEXTOPEN));
  EXPECT_EQ(window().frame.title(), "LumoPM (anna) - Brief");
}

}  // namespace
