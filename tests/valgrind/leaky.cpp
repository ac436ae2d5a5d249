// Loses memory of its own on purpose: the memcheck verdict must fail on it.

namespace {

int* volatile g_kept = nullptr;

int* lose()
{
    return new int[16] { 1 };
}

} // namespace

int main()
{
    g_kept = lose();
    g_kept = nullptr; // the only pointer to it is gone: a definite leak
    return 0;
}
