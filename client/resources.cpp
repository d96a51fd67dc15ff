/*
 * Builds the menus, dialogs, strings and pictures of the program and hands them to the user
 * resource library, each under its id. Small helpers fill in the menu templates, the dialog
 * functions return finished tables, and the drawing functions paint on request. registerResources
 * is the one way in and ties them together.
 */
#include "resources.h"

#include <QLinearGradient>
#include <QPainter>

#include "lumopm.h"
#include "ui/iframe.h"
#include "ui/iresources.h"

namespace {

IMenuItemTemplate item(unsigned long id, const char* text, bool enabled = true) {
  return {id, text, enabled, false, {}};
}

// The fourth field marks the entry as a separator. The separators share one id, so it cannot tell
// them apart.
IMenuItemTemplate separator() { return {MI_SEPARATOR, "", false, true, {}}; }

IMenuItemTemplate submenu(unsigned long id, const char* text,
                          std::vector<IMenuItemTemplate> items) {
  return {id, text, true, false, std::move(items)};
}

// With textOpen false, Schließen and Sichern are disabled and ~Ansicht is left out, so
// Aktualisieren cannot be chosen either. The submenus stand in the order in which they are pushed.
IMenuTemplate mainMenu(unsigned long id, bool textOpen) {
  IMenuTemplate menu{id, {}};
  menu.items.push_back(
      submenu(MI_FILE, "~Datei",
              {item(MI_OPEN, "~Öffnen..."), item(MI_CLOSE, "Sch~ließen", textOpen),
               item(MI_SAVE, "~Sichern", textOpen), separator(), item(MI_EXIT, "~Verlassen")}));
  if (textOpen)
    menu.items.push_back(
        submenu(MI_VIEW, "~Ansicht",
                {item(MI_SPLITHORZ, "Split ~Horizontal"), item(MI_SPLITVERT, "Split ~Vertikal"),
                 separator(), item(MI_REFRESH, "~Aktualisieren")}));
  menu.items.push_back(submenu(MI_HELP, "~Hilfe", {item(MI_ABOUT, "~Über LumoPM...")}));
  return menu;
}

using Kind = IDialogItemKind;

// Positions count up from the bottom edge, as in OS/2 dialog templates: buttons at 4, the field at
// 33, its label above it at 46.
IDialogTemplate loginDialog() {
  return {
      DLG_LOGIN,
      "Anmeldung",
      12,
      6,
      148,
      66,
      IFrameWindow::titleBar | IFrameWindow::systemMenu | IFrameWindow::dialogBorder,
      {{1, Kind::pushButton, 6, 4, 40, 14, "~OK", kTabStop},
       {2, Kind::pushButton, 49, 4, 40, 14, "A~bbruch", kTabStop},
       {DID_STATIC, Kind::staticText, 6, 46, 92, 11, "Benutzername:", kAlignLeft | kGroup},
       {DID_LOGIN_NAME, Kind::entryField, 8, 33, 132, 8, "", kTabStop | kAutoScroll | kMargin}}};
}

// Both panels start invisible. The upper one spans 74 to 136 (74 + 62) and so encloses the icon,
// the two texts and the button; the bitmap at 146 lies above it.
IDialogTemplate aboutDialog() {
  return {
      DLG_ABOUT,
      "Über LumoPM",
      21,
      15,
      247,
      174,
      IFrameWindow::titleBar,
      {{DID_ABOUT_UPPERPANEL, Kind::staticFrame, 13, 74, 218, 62, "", kInvisible},
       {DID_ABOUT_LOWERPANEL, Kind::staticFrame, 13, 10, 218, 56, "", kInvisible},
       {DID_STATIC, Kind::staticText, 58, 121, 125, 8, "LumoPM V 1.0", kAlignCentre},
       {DID_STATIC, Kind::staticText, 54, 109, 131, 8, "Verteilter Editor für OS/2", kAlignCentre},
       {DID_STATIC, Kind::staticIcon, 26, 111, 21, 16, "", 0, ICON_LUMOPM},
       {DID_STATIC, Kind::staticBitmap, 105, 146, 34, 23, "", 0, BMP_LUMOPM},
       {1, Kind::pushButton, 187, 111, 40, 14, "OK", kTabStop | kNoPointerFocus}}};
}

// The buttons keep the ids 1 and 2 that they have in the login dialog. Labels share DID_STATIC, so
// only the entry fields and the browse button can be addressed singly.
IDialogTemplate newTextDialog() {
  return {
      DLG_NEWTEXT,
      "Öffnen - Neu",
      12,
      6,
      178,
      74,
      IFrameWindow::titleBar | IFrameWindow::systemMenu | IFrameWindow::dialogBorder,
      {{1, Kind::pushButton, 6, 4, 40, 14, "~OK", kDefaultButton | kTabStop},
       {2, Kind::pushButton, 49, 4, 40, 14, "A~bbruch", kTabStop},
       {DID_NEWTEXT_BROWSE, Kind::pushButton, 92, 4, 79, 14, "Dateiauswahl...", kTabStop},
       {DID_STATIC, Kind::staticText, 6, 51, 36, 8, "Name:", kAlignLeft | kGroup},
       {DID_STATIC, Kind::staticText, 6, 31, 50, 8, "Dateipfad:", kAlignLeft | kGroup},
       {DID_NEWTEXT_NAME, Kind::entryField, 52, 52, 116, 8, "", kTabStop | kMargin | kAutoScroll},
       {DID_NEWTEXT_PATH, Kind::entryField, 52, 32, 116, 8, "", kTabStop | kMargin | kAutoScroll}}};
}

// A sheet of lines, in the program's colours.
QPixmap drawIcon() {
  QPixmap pixmap(32, 32);
  // A new pixmap has undefined content, so it is cleared before painting; the corners outside the
  // sheet stay transparent.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(20, 40, 110), 1.5));
  p.setBrush(QColor(250, 250, 240));
  p.drawRoundedRect(QRectF(5.5, 2.5, 21, 27), 2, 2);
  p.setPen(QPen(QColor(40, 90, 200), 2));
  // Draws five lines, at y = 8, 12, 16, 20 and 24. The middle one stops at x = 17 to leave room
  // for the red stroke from 19 to 23.
  for (int y = 8; y <= 24; y += 4) p.drawLine(9, y, y == 16 ? 17 : 23, y);
  p.setPen(QPen(QColor(200, 60, 40), 2));
  p.drawLine(19, 16, 23, 16);
  return pixmap;
}

QPixmap drawBitmap() {
  // Twice the 34 by 23 that the about dialog reserves for it, so the proportions match.
  QPixmap pixmap(68, 46);
  QPainter p(&pixmap);
  QLinearGradient g(0, 0, 68, 46);
  g.setColorAt(0, QColor(30, 60, 150));
  g.setColorAt(1, QColor(90, 150, 230));
  // Covers the whole pixmap, which therefore needs no clearing first.
  p.fillRect(pixmap.rect(), g);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setBold(true);
  // A size in pixels keeps the lettering in proportion to the fixed pixmap, whatever the screen's
  // resolution.
  f.setPixelSize(15);
  p.setFont(f);
  p.drawText(pixmap.rect(), Qt::AlignCenter, "LumoPM");
  return pixmap;
}

}  // namespace

void registerResources() {
  IResourceLibrary& r = IResourceLibrary::user();
  r.addMenu(mainMenu(MENU_NOTEXT, false));
  r.addMenu(mainMenu(MENU_TEXTOPEN, true));
  // Each string has the id of the menu entry it describes, so a new entry needs a row here under
  // the same id.
  const std::pair<unsigned long, const char*> strings[] = {
      {MI_NEWENTRY, "Neue Datei in Dateiliste eintragen."},
      {MI_FILE, "Datei öffnen, schließen, speichern; verlassen."},
      {MI_OPEN, "Öffnen einer Datei aus der Dateiliste."},
      {MI_SAVE, "Speichern der aktuellen Datei."},
      {MI_CLOSE, "Speichern und Schließen der aktuellen Datei."},
      {MI_EXIT, "Das Programm verlassen."},
      {MI_VIEW, "Fensteraufbau und Textanzeige."},
      {MI_SPLITHORZ, "Benutzerfenster unter das Texteditorfenster anordnen."},
      {MI_SPLITVERT, "Benutzerfenster links vom Texteditorfenster anordnen."},
      {MI_REFRESH, "Änderungen vom LmService holen und einbringen"},
      {MI_HELP, "Hilfestellungen zum Programm."},
      {MI_ABOUT, "Zeigt die Programminformationen an."},
  };
  for (const auto& [id, text] : strings) r.addString(id, text);
  r.addDialog(loginDialog());
  r.addDialog(aboutDialog());
  r.addDialog(newTextDialog());
  // The functions themselves are passed, not finished pixmaps.
  r.addIcon(ICON_LUMOPM, drawIcon);
  r.addBitmap(BMP_LUMOPM, drawBitmap);
}
