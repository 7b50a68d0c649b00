/*
 * Checks that the statistics viewer turns the debug service's samples into list rows, newest on
 * top. The tests take samples by hand, then either call UpdatePages or let the viewer's timer do
 * it, and compare row counts and cells. The samples live in the service and are shared, while each
 * viewer keeps its own rows, so a viewer's list depends on when it was first updated.
 */
#include <wx/app.h>

#include "editor/views/StatisticsViewer.h"
#include "engine/core/DebugService.h"
#include "tests/editor/PaneTestSupport.h"

namespace EditorTest {
namespace {

class StatisticsViewerTest : public PaneFixture {
 protected:
  StatisticsViewer* Open() {
    auto* viewer = new StatisticsViewer(host);
    viewer->Setup();
    viewer->Show();
    return viewer;
  }
  // Takes one sample of every statistic per round, so all pages have the same number of new rows.
  static void Sample(uint32_t times) {
    DebugService* debug = GetService<DebugService>();
    for (uint32_t t = 0; t < times; ++t)
      for (uint32_t i = 0; i < debug->GetStatisticsCount(); ++i) debug->GetStatistics(i)->Sample();
  }
  static StatisticsListPanel& List(StatisticsViewer& viewer, size_t page) {
    return *viewer.GetPages()[page]->GetListPanel();
  }
  static std::string Cell(wxListCtrl& list, long row, int column) {
    return list.GetItemText(row, column).utf8_string();
  }
};

TEST_F(StatisticsViewerTest, EveryPageListsItsStatisticNewestFirst) {
  StatisticsViewer* viewer = Open();
  ASSERT_EQ(viewer->GetPages().size(), 4u);
  Sample(3);
  viewer->UpdatePages();
  Statistics* heap = GetService<DebugService>()->GetStatistics(0);
  StatisticsListPanel& list = List(*viewer, 0);
  ASSERT_EQ(list.GetItemCount(), 3);
  EXPECT_EQ(Cell(list, 0, 0), "3");
  EXPECT_EQ(Cell(list, 2, 0), "1");
  // Samples are indexed from the oldest, rows from the newest: of three samples, index 2 belongs
  // in row 0.
  EXPECT_EQ(Cell(list, 0, 1), std::to_string(heap->GetSample(2)));
  wxListItem column;
  column.SetMask(wxLIST_MASK_TEXT);
  ASSERT_TRUE(list.GetColumn(1, column));
  EXPECT_EQ(column.GetText(), "Total Memory");
  ASSERT_TRUE(List(*viewer, 3).GetColumn(1, column));
  EXPECT_EQ(column.GetText(), "Num Textures");
  for (StatisticsViewPanel* page : viewer->GetPages()) EXPECT_TRUE(page->GetGraphPanel()->GetChildren().empty());

  // Later ticks add only the new samples, on top.
  viewer->UpdatePages();
  // Updating again without a new sample must not repeat rows.
  EXPECT_EQ(list.GetItemCount(), 3);
  Sample(1);
  viewer->UpdatePages();
  ASSERT_EQ(list.GetItemCount(), 4);
  EXPECT_EQ(Cell(list, 0, 0), "4");
  viewer->Destroy();
}

TEST_F(StatisticsViewerTest, ALateViewerListsTheKeptSamplesAndNeverDropsRows) {
  Sample(Statistics::kCapacity + 5);
  StatisticsViewer* first = Open();
  first->UpdatePages();
  StatisticsListPanel& list = List(*first, 0);
  ASSERT_EQ(list.GetItemCount(), int(Statistics::kCapacity));
  // Five samples more than fit were taken, so numbers 1 to 5 are gone and the bottom row is 6.
  EXPECT_EQ(Cell(list, long(Statistics::kCapacity) - 1, 0), "6");
  EXPECT_EQ(Cell(list, 0, 0), std::to_string(Statistics::kCapacity + 5));

  StatisticsViewer* second = Open();
  Sample(2);
  first->UpdatePages();
  second->UpdatePages();
  // The first viewer had already listed a full store and adds two rows. The second lists only what
  // is still kept, so it stops at the capacity.
  EXPECT_EQ(list.GetItemCount(), int(Statistics::kCapacity) + 2);
  EXPECT_EQ(List(*second, 0).GetItemCount(), int(Statistics::kCapacity));
  EXPECT_EQ(Cell(List(*second, 0), 0, 0), std::to_string(Statistics::kCapacity + 7));
  first->Destroy();
  second->Destroy();
}

TEST_F(StatisticsViewerTest, TheTimerAddsRowsOnItsOwn) {
  StatisticsViewer* viewer = Open();
  Sample(1);
  ASSERT_TRUE(viewer->GetTimer()->IsRunning());
  // UpdatePages is not called here, so the row can only come from the timer.
  EXPECT_TRUE(PumpEventsUntil([&] { return List(*viewer, 0).GetItemCount() == 1; }));
  viewer->Destroy();
}

}  // namespace
}  // namespace EditorTest
