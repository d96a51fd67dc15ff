#pragma once
// A string of bytes (UTF-8 for the program's own texts), with conversions to Qt's strings.

#include <QString>
#include <string>

class IString : public std::string {
 public:
  IString() = default;
  IString(const char* s) : std::string(s) {}
  IString(const std::string& s) : std::string(s) {}
  IString(std::string&& s) : std::string(std::move(s)) {}

  QString toQString() const { return QString::fromUtf8(data(), static_cast<qsizetype>(size())); }
  static IString fromQString(const QString& s) { return s.toUtf8().toStdString(); }
};
