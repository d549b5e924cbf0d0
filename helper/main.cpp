#include <cstdio>

int main()
{
    std::fputs("VeskHelperService\n", stderr);
    return 0;
}
