/*
 * Connects Qt widgets to wrapper windows and their handlers. A filter on the widget passes
 * selected events to dispatchToHandlers(), which offers them to the attached handlers, newest
 * first, until one returns true. Commands travel through Qt's queue as custom events and are
 * unpacked by the command and frame handlers. Windows and handlers hold plain pointers to each
 * other, so each destructor removes its object from the other side.
 */
#include <QCoreApplication>
#include <QWidget>
#include <algorithm>
#include <cstdio>

#include "internal.h"
#include "ui/iwindow.h"

namespace ui {

namespace {
const char kWrapperProperty[] = "lumoWindow";

// The command that event carries, or null when it is no command.
const CommandQEvent* commandIn(const IEvent& event) {
  const QEvent* q = event.qtEvent();
  // The registered type number identifies the class, and the static_cast below relies on it.
  if (!q || q->type() != CommandQEvent::eventType()) return nullptr;
  return static_cast<const CommandQEvent*>(q);
}
}  // namespace

void reportHandlerFailure(const char* what) {
  std::fprintf(stderr, "LumoPM: an event handler failed: %s\n", what);
}

QEvent::Type CommandQEvent::eventType() {
  // Registered once and kept: a second registerEventType() call would return another number, and
  // events already posted would no longer match.
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

QEvent::Type TextChangedQEvent::eventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

bool HandlerFilter::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
      break;
    default:
      // These two types get their numbers at run time, so they cannot be case labels.
      if (event->type() != CommandQEvent::eventType() &&
          event->type() != TextChangedQEvent::eventType())
        return false;
  }
  IEvent wrapped(window_, event);
  bool handled = false;
  // A handler that failed counts as having handled the event.
  if (!callGuarded([&] { handled = window_.dispatchToHandlers(wrapped); })) return true;
  // True keeps the event from the widget; false lets Qt deliver it as usual.
  return handled;
}

// Posts to the top-level window, so a handler attached there sees the command whichever child it
// came from. The event waits in the queue, so the handlers do not run inside this call.
void postCommandToFrame(QWidget* widget, unsigned long id) {
  if (QWidget* top = widget->window())
    QCoreApplication::postEvent(top, new CommandQEvent(id, 0, false));
}

}  // namespace ui

bool IWindowHandle::postEvent(unsigned long message, unsigned long parameter1,
                              unsigned long parameter2) const {
  if (!target_ || (message != WM_COMMAND && message != WM_SYSCOMMAND)) return false;
  // The queue takes ownership of the event and deletes it after delivery, so it must come from
  // new.
  QCoreApplication::postEvent(
      target_, new ui::CommandQEvent(parameter1, parameter2, message == WM_SYSCOMMAND));
  return true;
}

IWindow::IWindow() = default;

IWindow::~IWindow() {
  // Edits each handler's list directly; stopHandlingEventsFor() would call detach() and change
  // handlers_ during this loop.
  for (IHandler* h : handlers_) {
    auto& w = h->windows_;
    w.erase(std::remove(w.begin(), w.end(), this), w.end());
  }
  handlers_.clear();
  // The filter and the property both refer to this object. A widget that is not owned lives on, so
  // both are removed, and windowFor() then returns null for it.
  if (widget_) {
    if (filter_) widget_->removeEventFilter(filter_.get());
    widget_->setProperty(ui::kWrapperProperty, QVariant());
    if (owned_) delete widget_.data();
  }
}

void IWindow::setWidget(QWidget* widget, unsigned long id, bool owned) {
  widget_ = widget;
  id_ = id;
  owned_ = owned;
  // The two properties lead back from a bare widget: findChild() compares the id, windowFor()
  // reads the wrapper pointer.
  widget->setProperty(ui::kIdProperty, QVariant::fromValue<qulonglong>(id));
  widget->setProperty(ui::kWrapperProperty, QVariant::fromValue<void*>(this));
  filter_ = std::make_unique<ui::HandlerFilter>(*this);
  widget->installEventFilter(filter_.get());
}

// Call setWidget() first, as it creates the filter shared here. Events of source then reach this
// window's handlers.
void IWindow::addEventSource(QObject* source) { source->installEventFilter(filter_.get()); }

void IWindow::childAdded(IWindow&) {}

QWidget* IWindow::parentWidget(IWindow* parent) { return parent ? parent->widget() : nullptr; }

void IWindow::notifyParent(IWindow* parent, IWindow& child) {
  if (parent) parent->childAdded(child);
}

IWindowHandle IWindow::handle() const { return IWindowHandle(widget_.data()); }

IWindow& IWindow::show(bool visible) {
  if (widget_) widget_->setVisible(visible);
  return *this;
}

bool IWindow::isVisible() const { return widget_ && widget_->isVisible(); }

IWindow& IWindow::setFocus() {
  if (widget_) {
    widget_->activateWindow();
    widget_->setFocus(Qt::OtherFocusReason);
  }
  return *this;
}

bool IWindow::hasFocus() const { return widget_ && widget_->hasFocus(); }

IWindow& IWindow::enable(bool enabled) {
  if (widget_) widget_->setEnabled(enabled);
  return *this;
}

bool IWindow::isEnabled() const { return widget_ && widget_->isEnabled(); }

ISize IWindow::size() const {
  if (!widget_) return {};
  return {widget_->width(), widget_->height()};
}

QWidget* IWindow::findChild(QWidget* parent, unsigned long id) {
  if (!parent) return nullptr;
  // Searches all descendants, not just direct children.
  const auto children = parent->findChildren<QWidget*>();
  for (QWidget* child : children) {
    const QVariant v = child->property(ui::kIdProperty);
    // Without isValid(), a widget that has no id property would read as 0 and match a search for
    // id 0.
    if (v.isValid() && v.toULongLong() == id) return child;
  }
  return nullptr;
}

IWindow* IWindow::windowFor(QWidget* widget) {
  if (!widget) return nullptr;
  return static_cast<IWindow*>(widget->property(ui::kWrapperProperty).value<void*>());
}

bool IWindow::dispatchToHandlers(IEvent& event) {
  // Copy: a handler may detach itself or others while it runs.
  const std::vector<IHandler*> handlers(handlers_.rbegin(), handlers_.rend());
  for (IHandler* h : handlers) {
    // The copy may name a handler that was detached, or even destroyed, during this round. With A,
    // B and C attached the order is C, B, A; if C detaches B, B is not found here and A comes
    // next.
    if (std::find(handlers_.begin(), handlers_.end(), h) == handlers_.end()) continue;
    if (h->dispatchHandlerEvent(event)) return true;
  }
  return false;
}

void IWindow::attach(IHandler* handler) {
  if (std::find(handlers_.begin(), handlers_.end(), handler) == handlers_.end())
    handlers_.push_back(handler);
}

void IWindow::detach(IHandler* handler) {
  handlers_.erase(std::remove(handlers_.begin(), handlers_.end(), handler), handlers_.end());
}

IHandler::~IHandler() {
  // detach() changes only the window's list, so windows_ holds still during the loop.
  for (IWindow* w : windows_) w->detach(this);
}

IHandler& IHandler::handleEventsFor(IWindow* window) {
  // Linking a pair once on both sides means that a single stopHandlingEventsFor() undoes it.
  if (window && std::find(windows_.begin(), windows_.end(), window) == windows_.end()) {
    windows_.push_back(window);
    window->attach(this);
  }
  return *this;
}

IHandler& IHandler::stopHandlingEventsFor(IWindow* window) {
  auto it = std::find(windows_.begin(), windows_.end(), window);
  if (it != windows_.end()) {
    windows_.erase(it);
    window->detach(this);
  }
  return *this;
}

bool ICommandHandler::dispatchHandlerEvent(IEvent& event) {
  const ui::CommandQEvent* c = ui::commandIn(event);
  if (!c) return false;
  ICommandEvent command(event.window(), event.qtEvent(), c->parameter1, c->parameter2, c->system);
  return c->system ? onSystemCommand(command) : onCommand(command);
}

bool IFrameHandler::dispatchHandlerEvent(IEvent& event) {
  const ui::CommandQEvent* c = ui::commandIn(event);
  // System commands are declined here, so the event passes on to the next handler.
  if (!c || c->system) return false;
  ICommandEvent command(event.window(), event.qtEvent(), c->parameter1, c->parameter2, false);
  return onCommand(command);
}
