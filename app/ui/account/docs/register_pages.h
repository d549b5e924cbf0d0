#pragma once

namespace vesk {

class PageRegistry;

// The knowledge base under "/docs" and its article page under "/docs/article".
void registerDocsPages(PageRegistry &registry);

} // namespace vesk
