// A second client process for the layer's tests: `somd_test_client COMMAND ARGS...` turns the
// reference string it is given into a proxy, makes the calls of the command and prints what came
// back, one value a line; an exception prints as "exception ID". Exit status 0 unless the
// command is unknown.
#include <cstdio>
#include <cstring>
#include <string>

#include "lumoserv.h"
#include "somd.h"
#include "toy.h"

namespace {

Environment ev{};

bool failed() {
  if (ev._major == NO_EXCEPTION) return false;
  std::printf("exception %s\n", somExceptionId(&ev));
  somdExceptionFree(&ev);
  return true;
}

SOMObject* proxy(const char* ior) {
  SOMObject* obj = SOMD_ORBObject->string_to_object(&ev, ior);
  return failed() ? nullptr : obj;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string cmd = argv[1];
  SOMD_Init(&ev);
  if (failed()) return 0;
  int status = 0;
  if (cmd ==
      "toy-new") {  // a new ToyBox through the object manager: its server's pid, its reference
    ToyBoxNewClass(0, 0);
    SOMObject* box = SOMD_ObjectMgr->somdNewObject(&ev, "ToyBox", nullptr);
    if (!failed()) {
      std::printf("%d\n", ToyBox_pid(box, &ev));
      char* s = SOMD_ORBObject->object_to_string(&ev, box);
      std::printf("%s\n", s);
      SOMFree(s);
      SOMD_ObjectMgr->somdReleaseObject(&ev, box);
    }
  } else if (cmd == "toy-label" && argc == 3) {
    if (SOMObject* box = proxy(argv[2])) {
      char* label = ToyBase_get_label(box, &ev);
      if (!failed()) std::printf("%s\n", label);
      SOMFree(label);
      SOMD_ObjectMgr->somdReleaseObject(&ev, box);
    }
  } else if (cmd == "toy-sleep" && argc == 4) {
    if (SOMObject* box = proxy(argv[2])) {
      std::printf("started\n");
      std::fflush(stdout);
      somLong r = ToyBox_sleep(box, &ev, std::atoi(argv[3]));
      if (!failed()) std::printf("%d\n", r);
      SOMD_ObjectMgr->somdReleaseObject(&ev, box);
    }
  } else if (cmd == "toy-set-text" && argc == 5) {  // sets the text of the box's item N
    if (SOMObject* box = proxy(argv[2])) {
      SOMObject* item = nullptr;
      ToyBox_item(box, &ev, std::atoi(argv[3]), &item);
      if (!failed() && item != nullptr) ToyItem_set_text(item, &ev, argv[4]);
      if (!failed()) std::printf("ok\n");
      SOMD_ObjectMgr->somdReleaseObject(&ev, box);
    }
  } else if (cmd == "toy-hold" && argc == 4) {
    if (SOMObject* box = proxy(argv[2])) {
      somLong others = ToyBox_hold(box, &ev, argv[3]);
      if (!failed()) std::printf("%d\n", others);
      SOMD_ObjectMgr->somdReleaseObject(&ev, box);
    }
  } else if (cmd == "lm-read" && argc == 4) {
    // The text as the client reads it (getText, then each line's getters), the users, and the
    // events since the given count.
    LmServiceNewClass(0, 0);
    LmLineNewClass(0, 0);
    if (SOMObject* svc = proxy(argv[2])) {
      somSeqLong lnrs{};
      somLong n = LmText_getText(svc, &ev, &lnrs);
      if (!failed()) {
        std::printf("lines %d\n", n);
        for (uint32_t i = 0; i < lnrs._length; ++i) {
          LmLine* line = nullptr;
          if (LmService_get_lmline(svc, &ev, lnrs._buffer[i], &line, "second") < 0 || failed())
            continue;
          char* text = LmLine_get_line(line, &ev);
          char* lock = LmLine_get_lock(line, &ev);
          std::printf("line %d %d [%s] [%s]\n", LmLine_get_lnr(line, &ev),
                      LmLine_get_vnr(line, &ev), text, lock);
          SOMFree(text);
          SOMFree(lock);
        }
        SOMFree(lnrs._buffer);
      }
      somSeqString users{};
      if (LmService_getusers(svc, &ev, &users) >= 0 && !failed()) {
        for (uint32_t i = 0; i < users._length; ++i) {
          std::printf("user %s\n", users._buffer[i]);
          SOMFree(users._buffer[i]);
        }
        SOMFree(users._buffer);
      }
      somLong count = std::atoi(argv[3]);
      somSeqLong events{};
      if (LmService_getevents(svc, &ev, &count, &events, "second") >= 0 && !failed()) {
        std::printf("eventcnt %d\n", count);
        for (uint32_t i = 0; i < events._length; ++i) std::printf("event %d\n", events._buffer[i]);
        SOMFree(events._buffer);
      }
      SOMD_ObjectMgr->somdReleaseObject(&ev, svc);
    }
  } else {
    status = 2;
  }
  SOMD_Uninit(&ev);
  return status;
}
