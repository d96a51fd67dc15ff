#include "dsom_session.h"

// Placeholder until the session is built.
DsomSession::DsomSession(IInfoArea& infoArea, const IString& userName)
    : environment(somGetGlobalEnvironment()), userName(userName), infoArea(infoArea) {}
DsomSession::~DsomSession() = default;
short DsomSession::connect(const IString&, const IString&, IString&) { return -1; }
short DsomSession::disconnect() { return 0; }
short DsomSession::checkEnvironment(Environment*) { return 1; }
RemoteResult DsomSession::getevents(somSeqLong*, const IString&) { return {-1, false}; }
RemoteResult DsomSession::getusers(somSeqString*) { return {-1, false}; }
RemoteResult DsomSession::leavesession(const IString&) { return {-1, false}; }
RemoteResult DsomSession::joinsession(const IString&) { return {-1, false}; }
RemoteResult DsomSession::getinfo(somLong*, somLong*, const IString&) { return {-1, false}; }
RemoteResult DsomSession::rellock(somLong, const IString&) { return {-1, false}; }
RemoteResult DsomSession::getlock(somLong, somLong, const IString&) { return {-1, false}; }
RemoteResult DsomSession::delline(somLong, somLong, const IString&) { return {-1, false}; }
RemoteResult DsomSession::insline(somLong, LmLine**, const IString&) { return {-1, false}; }
RemoteResult DsomSession::getline(somLong, LmLine**, const IString&) { return {-1, false}; }
RemoteResult DsomSession::gettext(somSeqLong*) { return {-1, false}; }
RemoteResult DsomSession::putline(somLong, const IString&, somLong, const IString&) {
  return {-1, false};
}
RemoteResult DsomSession::savetext(const IString&) { return {-1, false}; }
RemoteResult DsomSession::loadtext(const IString&) { return {-1, false}; }
somLong DsomSession::readLnr(LmLine*) { return 0; }
somLong DsomSession::readVnr(LmLine*) { return 0; }
somLong DsomSession::readLtime(LmLine*) { return 0; }
IString DsomSession::readLine(LmLine*) { return {}; }
IString DsomSession::readLock(LmLine*) { return {}; }
void DsomSession::releaseLine(LmLine*) {}
void DsomSession::freeSequence(somSeqLong&) {}
void DsomSession::freeSequence(somSeqString&) {}
