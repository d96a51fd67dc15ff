// A fixture for LumoServ in real servers: the layer started, the implementation registered the
// way the client registers it, and new service objects created through the object manager.
#pragma once

#include "somd_fixture.h"

extern "C" {
SOMClass* LmLineNewClass(int32_t, int32_t);
SOMClass* LmServiceNewClass(int32_t, int32_t);
}

class LumoFixture : public SomdFixture {
 protected:
  void SetUp() override {
    SomdFixture::SetUp();
    start();
    registerImpl("LumoServ", {"LmLine", "LmText", "LmService"});
    LmServiceNewClass(0, 0);
    LmLineNewClass(0, 0);
  }

  // A proxy of a new LmService object in the server; null (and a failure) when none is made.
  SOMObject* newServiceProxy() {
    SOMObject* svc = SOMD_ObjectMgr->somdNewObject(&ev_, "LmService", nullptr);
    EXPECT_EQ(ev_._major, NO_EXCEPTION) << somExceptionId(&ev_);
    noteServers();
    return svc;
  }
};
