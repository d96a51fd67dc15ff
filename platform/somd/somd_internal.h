// What the layer's client side, its server and its tests share. Internal to the layer.
#pragma once

#include <string>

#include "som.h"
#include "somd_settings.h"

namespace somd {

// ImplementationDef objects and repository entries.
SOMObject* newImplDef(const ImplEntry& entry);  // null when out of storage
bool isImplDef(SOMObject* obj);
ImplEntry entryOfImplDef(SOMObject* obj);
void setImplDefId(SOMObject* obj, const std::string& id);

// The class of that name: the one this process has, else the one that the creation operation
// `<name>NewClass` found with dlsym(library, ...) builds; null when neither exists.
SOMClass* classFromLibrary(void* library, const std::string& name);

// The only program name an implementation entry may carry: it stands for the generic server.
bool isServerProgramName(const std::string& program);

// The operations that an implementation's server object answers.
constexpr char kCreateOperation[] = "somdCreateObj";
// The operation on a hosted object that ends it; not a name IDL can give an operation.
constexpr char kDestroyOperation[] = "_somd_destroy";
// The POA under which a server hosts its objects.
constexpr char kPoaName[] = "somd";

// The generic server program: `somdsvr --repository DIR --impl ID [--ready-fd N]`. Returns the
// process's exit status.
int runServer(int argc, char** argv);

}  // namespace somd
