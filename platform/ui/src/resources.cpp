/*
 * Keeps a program's menus, dialogs, strings and images in maps keyed by number; registering an id
 * again replaces what it held. Images are registered as functions and built on first request, then
 * served from a cache until the images are released. A missing menu, dialog or image raises an
 * IException, while a missing string is reported by the return value.
 */
#include "ui/iexception.h"
#include "ui/iresources.h"

IResourceLibrary& IResourceLibrary::user() {
  static IResourceLibrary library;
  return library;
}

void IResourceLibrary::addMenu(IMenuTemplate menu) {
  // Read before the move, so that the key does not depend on a moved-from object.
  const unsigned long id = menu.id;
  menus_[id] = std::move(menu);
}

void IResourceLibrary::addDialog(IDialogTemplate dialog) {
  const unsigned long id = dialog.id;
  dialogs_[id] = std::move(dialog);
}

void IResourceLibrary::addString(unsigned long id, const IString& text) { strings_[id] = text; }

void IResourceLibrary::addIcon(unsigned long id, std::function<QPixmap()> make) {
  iconMakers_[id] = std::move(make);
  // Drops the pixmap of the previous maker; image() looks in the cache first and would go on
  // returning it.
  icons_.erase(id);
}

void IResourceLibrary::addBitmap(unsigned long id, std::function<QPixmap()> make) {
  bitmapMakers_[id] = std::move(make);
  bitmaps_.erase(id);
}

namespace {
[[noreturn]] void missing(const char* kind, unsigned long id) {
  throw IException(std::string("The program has no ") + kind + " resource " + std::to_string(id) +
                   ".");
}

QPixmap image(std::map<unsigned long, std::function<QPixmap()>>& makers,
              std::map<unsigned long, QPixmap>& cache, const char* kind, unsigned long id) {
  auto cached = cache.find(id);
  if (cached != cache.end()) return cached->second;
  auto maker = makers.find(id);
  if (maker == makers.end()) missing(kind, id);
  return cache[id] = maker->second();
}
}  // namespace

const IMenuTemplate& IResourceLibrary::menu(unsigned long id) const {
  auto it = menus_.find(id);
  if (it == menus_.end()) missing("menu", id);
  return it->second;
}

const IDialogTemplate& IResourceLibrary::dialog(unsigned long id) const {
  auto it = dialogs_.find(id);
  if (it == dialogs_.end()) missing("dialog", id);
  return it->second;
}

QPixmap IResourceLibrary::icon(unsigned long id) { return image(iconMakers_, icons_, "icon", id); }

QPixmap IResourceLibrary::bitmap(unsigned long id) {
  return image(bitmapMakers_, bitmaps_, "bitmap", id);
}

// The makers stay registered, so the next icon() or bitmap() call builds the image again.
void IResourceLibrary::releaseImages() {
  icons_.clear();
  bitmaps_.clear();
}

// Writes *text only when the id is found.
bool IResourceLibrary::loadString(unsigned long id, IString* text) const {
  auto it = strings_.find(id);
  if (it == strings_.end()) return false;
  *text = it->second;
  return true;
}
