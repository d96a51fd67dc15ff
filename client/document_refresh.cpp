#include "document_client.h"

// Placeholder until the refresh is built.
void DocumentClient::refresh() {}
