// Which of the program side's tests ThreadSanitizer cannot judge, and why;
// see qtthreadtests.h.
#include "platform/testmain/qtthreadtests.h"

#include <string>

namespace kelvor::platform::testing {

namespace {

// The reasons are worded to follow "not run under ThreadSanitizer: " in the skip message, so each
// starts in lower case with a verb whose subject is the test, and ends without a full stop.
constexpr const char* kPaints =
    "paints widgets: Qt's raster paint engine hands large fills, scalings and image conversions to "
    "Qt's global thread pool, whose locks and semaphores ThreadSanitizer cannot see in a Qt built "
    "without it, so each hand-off is reported as a race inside Qt";

// An entry carries a single reason, so this one names the painting as well as the network thread
// instead of being combined with kPaints.
constexpr const char* kNetwork =
    "paints widgets and fetches over Qt's network access, which runs on Qt's own thread; Qt's "
    "locks between that thread, the thread pool and the program are invisible to ThreadSanitizer "
    "in a Qt built without it";

constexpr const char* kFileDialog =
    "paints widgets and opens Qt's file dialog, whose file information is gathered on Qt's own "
    "thread; Qt's locks between those threads are invisible to ThreadSanitizer in a Qt built "
    "without it";

// A test as "Suite.Name", or a whole suite as "Suite.*", with its reason.
struct TSkippedTest {
  // Matches relies on the view's length to find a trailing '*'; the views point at string
  // literals, so they stay valid for the whole run.
  std::string_view Pattern;
  const char* Reason;
};

// The table is searched from the top and the first match gives the reason, so an exact name that
// needs a different reason must stand above its suite's "Suite.*" entry. Nothing compares the
// entries with the registered tests: after a renaming, the old entry matches nothing and the test
// runs under the checker again.
constexpr TSkippedTest kSkippedTests[] = {
    {"DBGrid.*", kPaints},
    {"PlannerWidget.*", kPaints},
    {"BookingLists.*", kPaints},
    {"BookingPage.*", kPaints},
    {"ColumnsDlg.*", kPaints},
    {"PlannerRaceTest.*", kPaints},
    {"TwoWorkstationsTest.*", kPaints},
    {"FileDialog.TheListDatesFilesInTheProgramsLanguage", kFileDialog},
    {"GridLayout.ACorruptWidthIsHeldToTheWidestColumn", kPaints},
    {"GridLayout.TheColumnDialogsChoicesSurviveARestartThroughTheLayoutFile", kPaints},
    {"ItemEditorTest.ABookingToMidnightKeepsItsEndAndTakesANewTitle", kPaints},
    {"ItemEditorTest.ABookingMadeElsewhereWhileTheDialogIsOpenRefusesTheEdit", kPaints},
    {"ItemEditorTest.AnEditOntoAnotherBookingIsRefused", kPaints},
    {"ItemEditorTest.AnEndBeforeTheStartIsRefusedAndNothingIsWritten", kPaints},
    {"ItemEditorTest.AnotherUsersBookingIsRefusedByTheOwnerCheck", kPaints},
    {"ItemEditorTest.CancelAndEscapeChangeNothing", kPaints},
    {"ItemEditorTest.ShowsTheBookingAndWritesATitleWithAColourChosenFromThePalette", kPaints},
    {"ItemEditorTest.TheDatePopUpIsGerman", kPaints},
    {"MessageDialog.TheWindowIsWideEnoughForItsWholeTitle", kPaints},
    {"MyRXDBGrid.ALayoutFileOutOfBoundsIsHeldToTheGrid", kPaints},
    {"MyRXDBGrid.ARightClickOpensTheColumnDialogOnlyWhenAllowed", kPaints},
    {"MyRXDBGrid.AdjustColWidthAndFocusCell", kPaints},
    {"MyRXDBGrid.CellHintsShowTheWholeTextOfNarrowCellsOnly", kPaints},
    {"MyRXDBGrid.EachCellIsPaintedOnceAndLooksAsWithTheDefaultDrawingBeneath", kPaints},
    {"MyRXDBGrid.EvenRecordNumbersGetTheRowColourAndTheMarkedColumnItsOwn", kPaints},
    {"MyRXDBGrid.TheCornerButtonShowsItsTriangleAndTakesAnyClick", kPaints},
    {"TInfoTest.GarbageAndMarkupShowAsPlainText", kNetwork},
    {"TInfoTest.NoAnswerLeavesTheLatestVersionEmpty", kNetwork},
    {"TInfoTest.ShowsTheVersionsAndTheLatestFromThePage", kNetwork},
    {"TMainFormTest.NavigationOpensTheBookingPageWithItsSettingsPopups", kPaints},
    {"TMainFormTest.TheDayPlannersCaptionNamesTheFirstResourceAtTheFirstVisit", kPaints},
    {"TMaintenanceTest.ReorganisationKeepsEncipheredTablesAndSkipsUserDat", kPaints},
    {"TMaintenanceTest.RepairMendsADamagedTableAndLogsIt", kPaints},
    {"TOptionenTest.ListEditsAreWrittenByteExact", kPaints},
    {"TOptionenTest.PanelStaysCentred", kPaints},
    {"TProgramTest.AdministratorsFirstStartFromQuestionToShutDown", kFileDialog},
    {"TProgramTest.SigtermRunsTheOrderlyShutDown", kFileDialog},
    {"TResourcePageTest.AtTheFirstRunSizeTheAdministratorsPagesScroll", kPaints},
    {"TResourcePageTest.PanelAlignmentIsStoredAndTheGridLayoutSaved", kPaints},
    {"TResourcePageTest.TitleClicksChooseTheSearchedFieldAndFindersFilter", kPaints},
    {"TUserPageTest.ClosingThePageLeavesNoFilterOnTheUsers", kPaints},
    {"TUserPageTest.OneTimePasswordMustBeChangedAtTheUsersNextLogin", kPaints},
    {"TUserPageTest.OneTimePasswordRefusedOrCancelledChangesNothing", kPaints},
};

// Only a '*' at the very end is a wildcard; anywhere else it is compared as an ordinary character.
bool Matches(std::string_view Pattern, std::string_view FullName) {
  // The dot stays in the prefix: "DBGrid.*" becomes "DBGrid.", which matches "DBGrid.X" but
  // neither "DBGridExtra.X" nor "MyRXDBGrid.X". ends_with guarantees at least one character, so
  // size() - 1 cannot wrap around.
  if (Pattern.ends_with('*')) return FullName.starts_with(Pattern.substr(0, Pattern.size() - 1));
  return FullName == Pattern;
}

}  // namespace

// The result points at a string literal, so it outlives FullName and must not be freed.
const char* QtThreadSkipReason(std::string_view FullName) {
  for (const TSkippedTest& skipped : kSkippedTests)
    if (Matches(skipped.Pattern, FullName)) return skipped.Reason;
  return nullptr;
}

// GTEST_SKIP returns from the function it stands in, so this must stay a void function, and
// nothing placed after the macro would run for a skipped test.
void TQtThreadSkips::OnTestStart(const ::testing::TestInfo& Test) {
  // The first part is made a std::string because adding '.' to a plain const char* would move the
  // pointer instead of joining text. For a parameterised test both names carry GoogleTest's
  // additions, as in "Prefix/Suite.Name/0", and a pattern has to match that form.
  const std::string fullName = std::string(Test.test_suite_name()) + '.' + Test.name();
  if (const char* reason = QtThreadSkipReason(fullName)) {
    // Recorded on the test that is starting: GoogleTest then runs neither its
    // SetUp nor its body, and reports it as skipped.
    GTEST_SKIP() << "not run under ThreadSanitizer: " << reason;
  }
}

}  // namespace kelvor::platform::testing
