// The interface definition of LumoServ against its class descriptions: every operation with its
// descriptor, result and parameters (mode, type, name) on both sides, and the inheritance.
// Then a client built only from the IDL's generated stubs calls the service in a real server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "idl_table.h"
#include "lumo_fixture.h"
#include "lumoserv.hh"

extern "C" SOMClass* LmTextNewClass(int32_t, int32_t);

namespace {

// Spells a class description's type as the IDL does, so that both sides compare as plain strings.
// Object types need the class name: a sequence of LmLine becomes "sequence<LmLine>", and a missing
// name shows as "?".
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
  // The comma after the last parameter is harmless because both sides are written by this same
  // function.
  std::string s = descriptor + " -> " + result + " (";
  for (const std::string& p : params) s += p + ", ";
  return s + ")";
}

TEST(IdlTest, TheInterfaceDefinitionAgreesWithTheClassDescriptions) {
  // The classes have to exist before somFindClass looks them up below.
  LmLineNewClass(0, 0);
  LmServiceNewClass(0, 0);
  // Sets keyed by class make the order of declaration irrelevant, and a mismatch prints the
  // differing operations as readable text.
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
  // Indexed by the mode value of a parameter, so the order must follow those values.
  static const char* const kModes[] = {"in", "out", "inout"};
  for (const char* cls : {"LmLine", "LmText", "LmService"}) {
    const somClassDesc* d = somClassDescription(somFindClass(cls));
    ASSERT_NE(d, nullptr) << cls;
    for (uint32_t i = 0; i < d->numMethods; ++i) {
      const somMethodReg& m = d->methods[i];
      // A method without a signature ends the test here, because the signature is dereferenced
      // next.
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
  // The loop compares just three names, and its lookups create a missing key on the IDL side. A
  // count of three therefore proves that the IDL holds no further interface with operations.
  EXPECT_EQ(fromIdl.size(), 3u);

  std::set<std::pair<std::string, std::string>> bases;
  // The table ends with an entry whose derived name is null.
  for (const IdlBase* b = kIdlBases; b->derived != nullptr; ++b)
    bases.insert({b->derived, b->base});
  std::set<std::pair<std::string, std::string>> parents;
  for (const char* cls : {"LmLine", "LmText", "LmService"}) {
    std::string parent = somClassName(somClassParent(somFindClass(cls)));
    // A class directly below SOMObject counts as having no base, which is how it must appear in
    // the IDL table.
    if (parent != "SOMObject") parents.insert({cls, parent});
  }
  EXPECT_EQ(bases, parents);
}

class IdlClientTest : public LumoFixture {
 protected:
  void SetUp() override {
    LumoFixture::SetUp();
    int argc = 0;
    orb_ = CORBA::ORB_init(argc, nullptr, "omniORB4");
  }

  // A new service object in the server, reached through the generated stubs only; the layer's
  // proxy stays in *proxy.
  ::LmService_ptr newService(SOMObject** proxy) {
    *proxy = newServiceProxy();
    // The reference crosses from the layer to the generated stubs as a string. The string is
    // released with SOMFree once it is converted, and _narrow gives the caller a reference of its
    // own, or nil when the object is no LmService.
    char* ref = SOMD_ORBObject->object_to_string(&ev_, *proxy);
    CORBA::Object_var obj = orb_->string_to_object(ref);
    SOMFree(ref);
    return ::LmService::_narrow(obj);
  }

  // A text file of `n` lines.
  std::string textFile(const std::string& name, int n) {
    std::string path = root_ + "/" + name;
    std::ofstream out(path);
    // Counting starts at 0, so line number i holds "line i". The stream closes on return, which
    // makes the file complete before a caller passes the path on.
    for (int i = 0; i < n; ++i) out << "line " << i << "\n";
    return path;
  }

  CORBA::ORB_var orb_;
};

TEST_F(IdlClientTest, AClientOfTheGeneratedStubsCallsTheService) {
  std::string path = root_ + "/text.txt";
  // The temporary stream closes at the end of this statement, so the text is on file before
  // loadtext reads it.
  std::ofstream(path) << "alpha\nbeta\n";
  SOMObject* svc = nullptr;
  ::LmService_var service = newService(&svc);  // _is_a knows LmService
  ASSERT_FALSE(CORBA::is_nil(service));
  ::LmText_var text = ::LmText::_narrow(service);  // and its base
  ASSERT_FALSE(CORBA::is_nil(text));
  EXPECT_EQ(text->loadtext(path.c_str()), 2);
  EXPECT_EQ(service->joinsession("eve"), 0);
  ::LmLongSeq_var lnrs;
  EXPECT_EQ(service->getText(lnrs.out()), 0);
  ASSERT_EQ(lnrs->length(), 2u);
  ::LmLine_var line;
  // lnrs[1] is the number of the second line, hence "beta" below.
  EXPECT_EQ(service->get_lmline(lnrs[1], line.out(), "eve"), 0);
  CORBA::String_var s = line->line();
  EXPECT_STREQ(s.in(), "beta");
  EXPECT_EQ(service->getlock(lnrs[1], 0, "eve"), 0);
  CORBA::String_var lock = line->lock();
  EXPECT_STREQ(lock.in(), "eve");
  // The count goes in as 0 and must come back positive, so the call writes to it as well.
  CORBA::Long count = 0;
  ::LmLongSeq_var events;
  EXPECT_EQ(service->getevents(count, events.out(), "eve"), 0);
  EXPECT_GT(count, 0);
  ::LmStringSeq_var users = service->users();
  ASSERT_EQ(users->length(), 1u);
  EXPECT_STREQ(users[0].in(), "eve");
  ::LmLineSeq_var all = text->seqLines();
  EXPECT_EQ(all->length(), 2u);
  // The line fetched singly and the one from the sequence must be references to the same object,
  // not to two copies.
  EXPECT_TRUE(all[1]->_is_equivalent(line));
  EXPECT_EQ(text->nLines(), 2);
  // The form with an argument sets the attribute and the one without reads it back; 77 is just a
  // value to recognise.
  service->docname(77);
  EXPECT_EQ(service->docname(), 77u);

  SOMD_ObjectMgr->somdDestroyObject(&ev_, svc);
  EXPECT_EQ(takeException(), "");
  // The stub still holds its reference to the line, but the line must be gone together with its
  // service.
  EXPECT_THROW(line->vnr(), CORBA::OBJECT_NOT_EXIST);
}

// Object arguments are checked against their declared class, the live objects and the text the
// target belongs to; what fails gets a system exception and changes nothing.
TEST_F(IdlClientTest, ObjectArgumentsThatTheBodiesCannotTakeAreRefused) {
  // The proxies are kept because the services are destroyed through the layer at the end, not
  // through the stubs.
  SOMObject* proxy = nullptr;
  SOMObject* otherProxy = nullptr;
  ::LmService_var svc = newService(&proxy);
  ::LmService_var other = newService(&otherProxy);
  ASSERT_FALSE(CORBA::is_nil(svc));
  ASSERT_EQ(svc->loadtext(textFile("text.txt", 3).c_str()), 3);
  ASSERT_EQ(other->loadtext(textFile("other.txt", 2).c_str()), 2);
  ::LmLine_var foreign;
  ASSERT_EQ(other->get_lmline(0, foreign.out(), "eve"), 0);
  ::LmLine_var own;
  ASSERT_EQ(svc->get_lmline(1, own.out(), "eve"), 0);
  ::LmLine_var nil = ::LmLine::_nil();
  // The service object where a line belongs.
  ::LmLine_var notALine = ::LmLine::_unchecked_narrow(svc.in());
  auto sequence = [](::LmLine_ptr l) {
    ::LmLineSeq seq;
    seq.length(1);
    // The sequence releases its elements when it is destroyed, so it needs a reference of its own;
    // without the duplicate, the caller's reference would be released twice.
    seq[0] = ::LmLine::_duplicate(l);
    return seq;
  };
  // Each case wraps one call for the loop below. Nil and an object of the wrong class must give
  // BAD_PARAM, while a genuine line of another text must give NO_PERMISSION.
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* exception;
  } cases[] = {
      {"setLine with nil", [&] { svc->setLine(0, nil); }, "BAD_PARAM"},
      {"addLine with nil", [&] { svc->addLine(4, nil); }, "BAD_PARAM"},
      {"seqLines of nil", [&] { svc->seqLines(sequence(nil)); }, "BAD_PARAM"},
      {"setLine with the service", [&] { svc->setLine(0, notALine); }, "BAD_PARAM"},
      {"addLine with the service", [&] { svc->addLine(4, notALine); }, "BAD_PARAM"},
      {"seqLines of the service", [&] { svc->seqLines(sequence(notALine)); }, "BAD_PARAM"},
      {"addLine with another text's line", [&] { svc->addLine(4, foreign); }, "NO_PERMISSION"},
      {"setLine with another text's line", [&] { svc->setLine(0, foreign); }, "NO_PERMISSION"},
      {"seqLines with another text's line", [&] { svc->seqLines(sequence(foreign)); },
       "NO_PERMISSION"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.call();
      // This failure does not end the test, so the remaining cases still run.
      ADD_FAILURE() << "no exception";
    } catch (const CORBA::SystemException& e) {
      EXPECT_STREQ(e._name(), c.exception);
    }
    ::LmLongSeq_var lnrs;
    EXPECT_EQ(svc->getText(lnrs.out()), 0);
    EXPECT_EQ(lnrs->length(), 3u);
    EXPECT_EQ(svc->put_lmline(0, "still here", 0, "eve"), 0);
    EXPECT_EQ(svc->put_lmline(3, "no such line", 0, "eve"), -1);
  }
  // The text's own line may go where a line belongs.
  EXPECT_EQ(svc->setLine(0, own), 0);
  ::LmLineSeq_var lines = svc->seqLines();
  CORBA::String_var copied = lines[0]->line();
  EXPECT_STREQ(copied.in(), "line 1");

  SOMD_ObjectMgr->somdDestroyObject(&ev_, otherProxy);
  // Saving must still work after the other service has been destroyed.
  EXPECT_EQ(svc->savetext((root_ + "/text.txt").c_str()), 0);
  SOMD_ObjectMgr->somdDestroyObject(&ev_, proxy);
  EXPECT_EQ(takeException(), "");
}

// A text loads one regular file, once, without waiting on it, and saves to that file only.
TEST_F(IdlClientTest, ATextLoadsOneRegularFileAndSavesOnlyThere) {
  SOMObject* proxy = nullptr;
  ::LmService_var svc = newService(&proxy);
  ASSERT_FALSE(CORBA::is_nil(svc));
  const std::string fifo = root_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a fifo for reading normally blocks until a writer comes, /dev/zero never ends, and the
  // last path is a directory; each must be turned down with -1.
  for (const std::string& p : {fifo, std::string("/dev/zero"), root_})
    EXPECT_EQ(svc->loadtext(p.c_str()), -1) << p;
  const std::string path = textFile("text.txt", 2);
  // The refused attempts must not count as the one load, so a regular file still loads after them.
  // A second load then gives -2, distinct from the -1 of an unusable path.
  ASSERT_EQ(svc->loadtext(path.c_str()), 2);
  EXPECT_EQ(svc->loadtext(textFile("other.txt", 5).c_str()), -2);
  const std::string victim = root_ + "/victim.txt";
  std::ofstream(victim) << "kept";
  EXPECT_EQ(svc->put_lmline(0, "changed", 0, "eve"), 0);
  EXPECT_EQ(svc->savetext(victim.c_str()), -1);
  // Even setting the path attribute to the other file must not redirect the save.
  svc->strFilePath(victim.c_str());
  EXPECT_EQ(svc->savetext(victim.c_str()), -1);
  // Reading the file directly shows that neither refused save truncated or overwrote it.
  std::ifstream in(victim);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "kept");
  // The loaded path must remain valid for saving although the attribute was changed in between.
  EXPECT_EQ(svc->savetext(path.c_str()), 0);
  SOMD_ObjectMgr->somdDestroyObject(&ev_, proxy);
  EXPECT_EQ(takeException(), "");
}

}  // namespace
