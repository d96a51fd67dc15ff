// somdsvr: the generic server program that hosts the objects of one registered implementation.
#include "somd_internal.h"

int main(int argc, char** argv) { return somd::runServer(argc, argv); }
