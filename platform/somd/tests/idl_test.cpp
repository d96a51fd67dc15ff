// The interface definition of LumoServ against its class descriptions: every operation with its
// descriptor, result and parameters (mode, type, name) on both sides, and the inheritance.
// Then a client built only from the IDL's generated stubs calls the service in a real server.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "idl_table.h"
#include "lumoserv.hh"
#include "somd_fixture.h"

extern "C" {
SOMClass* LmLineNewClass(int32_t, int32_t);
SOMClass* LmTextNewClass(int32_t, int32_t);
SOMClass* LmServiceNewClass(int32_t, int32_t);
}

namespace {

std::string typeName(somType t, const char* name) {
  switch (t) {
    case somTypeVoid:
      return "void";
    case somTypeLong:
      return "long";
    case somTypeWord:
      return "unsigned long";
    case somTypeString:
      return "string";
    case somTypeObject:
      return name != nullptr ? name : "?";
    case somTypeSeqLong:
      return "sequence<long>";
    case somTypeSeqString:
      return "sequence<string>";
    case somTypeSeqObject:
      return std::string("sequence<") + (name != nullptr ? name : "?") + ">";
  }
  return "?";
}

// One operation written the same way from either side.
std::string describe(const std::string& descriptor, const std::string& result,
                     const std::vector<std::string>& params) {
  std::string s = descriptor + " -> " + result + " (";
  for (const std::string& p : params) s += p + ", ";
  return s + ")";
}

TEST(IdlTest, TheInterfaceDefinitionAgreesWithTheClassDescriptions) {
  LmLineNewClass(0, 0);
  LmServiceNewClass(0, 0);
  std::map<std::string, std::set<std::string>> fromIdl, fromClasses;
  for (unsigned i = 0; i < kIdlOperationCount; ++i) {
    const IdlOperation& op = kIdlOperations[i];
    std::vector<std::string> params;
    for (int p = 0; p < op.count; ++p)
      params.push_back(std::string(op.params[p].mode) + " " + op.params[p].type + " " +
                       op.params[p].name);
    fromIdl[op.interface].insert(std::string(op.operation) + ": " +
                                 describe(op.descriptor, op.result, params));
  }
  static const char* const kModes[] = {"in", "out", "inout"};
  for (const char* cls : {"LmLine", "LmText", "LmService"}) {
    const somClassDesc* d = somClassDescription(somFindClass(cls));
    ASSERT_NE(d, nullptr) << cls;
    for (uint32_t i = 0; i < d->numMethods; ++i) {
      const somMethodReg& m = d->methods[i];
      ASSERT_NE(m.signature, nullptr) << m.methodId;
      const somSignature& sig = *m.signature;
      std::vector<std::string> params;
      for (uint8_t p = 0; p < sig.count; ++p)
        params.push_back(std::string(kModes[sig.params[p].mode]) + " " +
                         typeName(sig.params[p].type, sig.params[p].typeName) + " " +
                         sig.params[p].name);
      fromClasses[cls].insert(
          std::string(m.methodId) + ": " +
          describe(m.descriptor, typeName(sig.result, sig.resultTypeName), params));
    }
    EXPECT_EQ(fromIdl[cls], fromClasses[cls]) << cls;
  }
  EXPECT_EQ(fromIdl.size(), 3u);

  std::set<std::pair<std::string, std::string>> bases;
  for (const IdlBase* b = kIdlBases; b->derived != nullptr; ++b)
    bases.insert({b->derived, b->base});
  std::set<std::pair<std::string, std::string>> parents;
  for (const char* cls : {"LmLine", "LmText", "LmService"}) {
    std::string parent = somClassName(somClassParent(somFindClass(cls)));
    if (parent != "SOMObject") parents.insert({cls, parent});
  }
  EXPECT_EQ(bases, parents);
}

class IdlClientTest : public SomdFixture {};

TEST_F(IdlClientTest, AClientOfTheGeneratedStubsCallsTheService) {
  start();
  registerImpl("LumoServ", {"LmLine", "LmText", "LmService"});
  LmServiceNewClass(0, 0);
  LmLineNewClass(0, 0);
  std::string path = root_ + "/text.txt";
  std::ofstream(path) << "alpha\nbeta\n";
  SOMObject* svc = SOMD_ObjectMgr->somdNewObject(&ev_, "LmService", nullptr);
  ASSERT_NE(svc, nullptr) << somExceptionId(&ev_);
  noteServers();
  char* ref = SOMD_ORBObject->object_to_string(&ev_, svc);

  int argc = 0;
  CORBA::ORB_var orb = CORBA::ORB_init(argc, nullptr, "omniORB4");
  CORBA::Object_var obj = orb->string_to_object(ref);
  SOMFree(ref);
  ::LmService_var service = ::LmService::_narrow(obj);  // _is_a knows LmService
  ASSERT_FALSE(CORBA::is_nil(service));
  ::LmText_var text = ::LmText::_narrow(obj);  // and its base
  ASSERT_FALSE(CORBA::is_nil(text));
  EXPECT_EQ(text->loadtext(path.c_str()), 2);
  EXPECT_EQ(service->joinsession("eve"), 0);
  ::LmLongSeq_var lnrs;
  EXPECT_EQ(service->getText(lnrs.out()), 0);
  ASSERT_EQ(lnrs->length(), 2u);
  ::LmLine_var line;
  EXPECT_EQ(service->get_lmline(lnrs[1], line.out(), "eve"), 0);
  CORBA::String_var s = line->line();
  EXPECT_STREQ(s.in(), "beta");
  EXPECT_EQ(service->getlock(lnrs[1], 0, "eve"), 0);
  CORBA::String_var lock = line->lock();
  EXPECT_STREQ(lock.in(), "eve");
  CORBA::Long count = 0;
  ::LmLongSeq_var events;
  EXPECT_EQ(service->getevents(count, events.out(), "eve"), 0);
  EXPECT_GT(count, 0);
  ::LmStringSeq_var users = service->users();
  ASSERT_EQ(users->length(), 1u);
  EXPECT_STREQ(users[0].in(), "eve");
  ::LmLineSeq_var all = text->seqLines();
  EXPECT_EQ(all->length(), 2u);
  EXPECT_TRUE(all[1]->_is_equivalent(line));
  EXPECT_EQ(text->nLines(), 2);
  service->docname(77);
  EXPECT_EQ(service->docname(), 77u);

  SOMD_ObjectMgr->somdDestroyObject(&ev_, svc);
  EXPECT_EQ(takeException(), "");
  EXPECT_THROW(line->vnr(), CORBA::OBJECT_NOT_EXIST);
}

}  // namespace
