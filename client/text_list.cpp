/*
 * Shows the modal list of texts and the dialog for a new one, and lets TextProfile pick an entry
 * through them. Each window does its work inside its constructor: it builds its controls, runs
 * modally and returns once dismissed, so results travel through the caller's strings. The command
 * handlers fill those strings while the constructor is still running. Adding and deleting change
 * the file first and the rows afterwards, so a refused write leaves the rows as they were.
 */
#include "text_list.h"

#include <cmath>

#include "lumopm.h"
#include "text_profile.h"
#include "ui/iapplication.h"
#include "ui/ifiledialog.h"
#include "ui/imessagebox.h"

namespace {

const char kFilePath[] = "FilePath";
const char kServer[] = "DSomServer";
const char kNoServer[] = "NO";

// v times factor, the exact product truncated toward zero.
int scaleExactly(int v, double factor) {
  // Plain double arithmetic would round before the truncation: the double nearest 0.6 lies just
  // below it, so 5 * 0.6 is exactly a little under 3 and gives 2 here, while the rounded double
  // product is 3.0.
  int exponent = 0;
  const double fraction = std::frexp(factor, &exponent);  // factor = fraction * 2^exponent
  const auto mantissa = static_cast<__int128>(std::ldexp(fraction, 53));
  const int shift = 53 - exponent;  // factor = mantissa / 2^shift
  // At most 31 bits of v times 53 bits of mantissa, so the product stays within 84 bits and cannot
  // overflow.
  const __int128 product = static_cast<__int128>(v) * mantissa;
  if (shift <= 0) return static_cast<int>(product * (static_cast<__int128>(1) << -shift));
  // The product is below 2^84, so the quotient is zero; leaving here also keeps the shift below
  // within the width of __int128.
  if (shift >= 120) return 0;
  // Division truncates toward zero for negative values too, where a right shift would round down:
  // -7 times 0.5 gives -3, not -4.
  return static_cast<int>(product / (static_cast<__int128>(1) << shift));
}

}  // namespace

IRectangle textListRect(const IRectangle& proposed) {
  // The corners are scaled, not the width and height, so the rectangle moves toward the origin as
  // well as shrinking.
  return IRectangle(scaleExactly(proposed.minX(), 0.6), scaleExactly(proposed.minY(), 0.5),
                    scaleExactly(proposed.maxX(), 0.6), scaleExactly(proposed.maxY(), 0.5));
}

TextListRecord::TextListRecord(const IString& name, const IProfile& profile) : ICnrObj(name) {
  if (!profile.containsApplication(name))
    throw IAccessError("The text-assignment file has no entry " + name + ".");
  // Presence is tested before each read because a missing key is allowed here, while a missing
  // entry is an error.
  const bool hasServer = profile.containsKeyName(kServer, name);
  if (profile.containsKeyName(kFilePath, name)) filePath = profile.elementWithKey(kFilePath, name);
  if (hasServer) serverEntry = profile.elementWithKey(kServer, name);
  status = hasServer && serverEntry != kNoServer ? "läuft" : "-----";
}

// The result is cleared before anything else, so that leaving the list in any way other than ~OK
// on a row yields the empty name.
TextListWindow::TextListWindow(IString* chosenName, IWindow* owner, IProfile* profile)
    : IFrameWindow("Öffnen", 0,
                   (IFrameWindow::defaultStyle &
                    ~(IFrameWindow::minimizeButton | IFrameWindow::maximizeButton)) |
                       IFrameWindow::minimizedIcon,
                   textListRect(IFrameWindow::nextShellRect()), owner),
      profile(profile),
      chosenName(chosenName),
      layout(0, this, this),
      entryList(0, &layout, &layout) {
  *chosenName = "";

  const unsigned long cell = IContainerColumn::readOnly | IContainerColumn::alignLeft |
                             IContainerColumn::alignVertCentre |
                             IContainerColumn::horizontalSeparator;
  auto nameColumn = std::make_unique<IContainerColumn>("Name", IContainerColumn::iconText(), cell);
  // Taken before the column is moved into the list; the move passes on ownership and leaves the
  // column at its address.
  const IContainerColumn* splitAfter = nameColumn.get();
  entryList.addColumn(std::move(nameColumn));
  // The static_cast holds because the constructor and addEntry put nothing but TextListRecord rows
  // into this list.
  entryList.addColumn(std::make_unique<IContainerColumn>(
      "Status", [](const ICnrObj& o) { return static_cast<const TextListRecord&>(o).status; },
      cell | IContainerColumn::verticalSeparator));
  entryList.addColumn(std::make_unique<IContainerColumn>(
      "Dateipfad", [](const ICnrObj& o) { return static_cast<const TextListRecord&>(o).filePath; },
      cell));
  entryList.setDetailsViewSplit(splitAfter, 100);
  entryList.setSingleSelection();
  entryList.showSplitBar();
  entryList.showDetailsView();

  // The button row and its buttons are locals of the constructor, which is long enough because
  // showModally returns only after the window was dismissed.
  ISetCanvas buttons(WND_TEXTLIST_BUTTONS, &layout, &layout);
  IPushButton ok(DID_OK, &buttons, &buttons, {},
                 IPushButton::defaultButton | IPushButton::tabStop | IPushButton::group);
  ok.setText("~OK");
  IPushButton cancel(DID_CANCEL, &buttons, &buttons, {}, IPushButton::tabStop);
  cancel.setText("A~bbruch");
  IPushButton add(DID_TEXTLIST_NEW, &buttons, &buttons, {}, IPushButton::tabStop);
  add.setText("~Neu");
  IPushButton remove(DID_TEXTLIST_DELETE, &buttons, &buttons, {}, IPushButton::tabStop);
  remove.setText("~Löschen");
  buttons.setMargin({0, 0});
  buttons.setPackType(ISetCanvas::packExpanded);

  layout.setColumnWidth(1, 10);
  layout.setColumnWidth(3, 0, true);
  layout.setColumnWidth(4, 10);
  layout.setRowHeight(1, 10);
  layout.setRowHeight(2, 0, true);
  layout.setRowHeight(3, 10);
  layout.setRowHeight(5, 10);
  layout.addToCell(&entryList, 2, 2, 3, 1);
  layout.addToCell(&buttons, 2, 4);

  // A failure to read the names is reported and the window still opens, so that ~Neu stays usable;
  // a failure on one entry only skips that row.
  try {
    for (const IString& name : profile->applicationNames()) {
      try {
        entryList.addObject(std::make_unique<TextListRecord>(name, *profile));
      } catch (const IAccessError&) {
        // The entry went while the list was filled.
      }
    }
  } catch (const IAccessError& e) {
    showProfileMessage(e.text());
  }
  entryList.sortByIconText();

  // Must come before showModally, since the commands arrive while that call is running.
  IFrameHandler::handleEventsFor(this);
  setClient(&layout);
  setFocus();
  entryList.setFocus();
  showModally();
}

bool TextListWindow::onCommand(ICommandEvent& event) {
  switch (event.commandId()) {
    case DID_OK:
      // Without a row under the cursor ~OK does nothing and the window stays open.
      if (ICnrObj* current = entryList.cursoredObject()) {
        *chosenName = current->iconText();
        dismiss(DID_OK);
      }
      return true;
    case DID_CANCEL:
      // The chosen name is still the empty one set by the constructor.
      dismiss(DID_CANCEL);
      return true;
    case DID_TEXTLIST_NEW:
      addEntry();
      return false;
    case DID_TEXTLIST_DELETE:
      deleteEntry();
      return false;
    default:
      return false;
  }
}

void TextListWindow::addEntry() {
  IString name, path;
  NewTextDialog(this, &name, &path);
  // A cancelled dialog leaves the name empty; a confirmed one guarantees that both texts are
  // there.
  if (name.empty()) return;
  try {
    // Both keys are written, as chooseText and lookUpText fail when either is missing; "NO" marks
    // a text without a server.
    profile->addOrReplaceElementWithKey(kServer, kNoServer, name);
    profile->addOrReplaceElementWithKey(kFilePath, path, name);
    // The record reads the entry back from the file, so the row shows what was stored.
    ICnrObj* added = entryList.addObject(std::make_unique<TextListRecord>(name, *profile));
    entryList.sortByIconText();
    entryList.setCursor(added);
  } catch (const IAccessError&) {
    showProfileMessage("Der Eintrag " + name + " konnte nicht hinzugefügt werden.");
  }
}

void TextListWindow::deleteEntry() {
  ICnrObj* row = entryList.cursoredObject();
  if (!row || row->iconText().empty()) return;
  const IString name = row->iconText();
  try {
    // An entry without "DSomServer" has no server to ask about.
    bool served = false;
    // Asks the file and not the row's copy, which dates from when the row was built: a server may
    // have taken the text since.
    if (profile->containsKeyName(kServer, name))
      served = profile->elementWithKey(kServer, name) != kNoServer;
    else if (!profile->containsApplication(name))
      throw IAccessError("The text-assignment file has no entry " + name + ".");
    if (served) {
      IMessageBox box(&ICurrentApplication::current().objectWindow());
      box.setTitle("Profilebearbeitung-Info");
      if (box.show("Der Text wird noch von einem Server bearbeitet, Eintrag trotzdem löschen? ",
                   IMessageBox::okCancelButton) != IMessageBox::ok)
        return;
    }
    // The file comes first: if the deletion throws, the row stays and still matches its entry.
    profile->deleteElementWithApplication(name);
    entryList.removeObject(row);
    entryList.sortByIconText();
  } catch (const IAccessError&) {
    showProfileMessage("Der Texteintag " + name + " konnte nicht gelöscht werden.");
  }
}

NewTextDialog::NewTextDialog(IWindow* owner, IString* nameResult, IString* pathResult)
    : IFrameWindow(DLG_NEWTEXT, owner),
      nameResult(nameResult),
      pathResult(pathResult),
      nameField(DID_NEWTEXT_NAME, this),
      pathField(DID_NEWTEXT_PATH, this) {
  IFrameHandler::handleEventsFor(this);
  setFocus();
  nameField.setFocus();
  showModally();
}

bool NewTextDialog::onCommand(ICommandEvent& event) {
  switch (event.commandId()) {
    case DID_OK:
      *nameResult = nameField.text();
      *pathResult = pathField.text();
      // With either text missing the dialog stays open. What was just written does no harm: the
      // next ~OK overwrites it, and cancelling clears the name, which is what addEntry tests.
      if (!nameResult->empty() && !pathResult->empty()) dismiss(DID_OK);
      return true;
    case DID_CANCEL:
      *nameResult = "";
      dismiss(DID_CANCEL);
      return true;
    case DID_NEWTEXT_BROWSE: {
      IFileDialog dialog(nullptr, this);
      if (dialog.pressedOK()) pathField.setText(dialog.fileName());
      return false;
    }
    default:
      return false;
  }
}

short TextProfile::chooseText(IString& name, IString& filePath, IString& server) {
  // Constructing the window runs the whole list, so the choice is made by the next line. Call this
  // only after open returned 1, since the window uses the profile pointer at once.
  TextListWindow window(&name, owner, profile.get());
  if (name.empty()) return 0;
  try {
    filePath = profile->elementWithKey(kFilePath, name);
    server = profile->elementWithKey(kServer, name);
  } catch (const IAccessError&) {
    showProfileMessage("Der Texteintrag " + name + " kann nicht geöffnet werden.");
    return 0;
  }
  return 1;
}
