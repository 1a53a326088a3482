#include "src/Edges/EdgeOptions.h"

#include <atomic>

namespace Kyr::Edges {

namespace {

std::atomic<std::shared_ptr<const EdgeOptions::Reader>>& installed()
{
    static std::atomic<std::shared_ptr<const EdgeOptions::Reader>> reader;
    return reader;
}

} // namespace

void EdgeOptions::setReader(Reader reader)
{
    installed().store(reader ? std::make_shared<const Reader>(std::move(reader)) : nullptr);
}

double EdgeOptions::read(const wchar_t* key, double defaultValue)
{
    const auto reader = installed().load();
    return reader ? (*reader)(key, defaultValue) : defaultValue;
}

int EdgeOptions::kltWinSide()
{
    return static_cast<int>(read(L"edgesKLTWinsize", 21.0));
}

double EdgeOptions::dogWeight()
{
    return read(L"edgesDoGWeight", 0.0);
}

} // namespace Kyr::Edges
