// The operations of an IDL file, as the somdtable omniidl back-end writes them.
#pragma once

struct IdlParameter {
  const char* mode;  // "in", "out", "inout"
  const char* type;  // "long", "unsigned long", "string", "sequence<long>", an interface name ...
  const char* name;
};

struct IdlOperation {
  const char* interface;
  const char* operation;   // attributes as "_get_x" and "_set_x"
  const char* descriptor;  // "::Interface::operation" or "::Interface::attribute"
  const char* result;
  int count;
  IdlParameter params[8];
};

struct IdlBase {
  const char* derived;
  const char* base;
};

extern const IdlOperation kIdlOperations[];
extern const unsigned kIdlOperationCount;
extern const IdlBase kIdlBases[];  // ends with a null entry
