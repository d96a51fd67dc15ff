// The library's exported names, defined here in the order of its export list.
#include "lmimpl.h"

extern "C" {

SOMClass* LmLineNewClass(int32_t majorVersion, int32_t minorVersion) {
  return lm::buildLmLine(majorVersion, minorVersion);
}

SOMClass* LmTextNewClass(int32_t majorVersion, int32_t minorVersion) {
  return lm::buildLmText(majorVersion, minorVersion);
}

LmLineClassDataStructure LmLineClassData;
somCClassDataRec LmLineCClassData;
LmTextClassDataStructure LmTextClassData;
somCClassDataRec LmTextCClassData;

SOMClass* LmServiceNewClass(int32_t majorVersion, int32_t minorVersion) {
  return lm::buildLmService(majorVersion, minorVersion);
}

LmServiceClassDataStructure LmServiceClassData;
somCClassDataRec LmServiceCClassData;

}  // extern "C"
