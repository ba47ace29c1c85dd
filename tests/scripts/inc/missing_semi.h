// Helper whose return statement lacks its ';' (reported on line 5).
int ms_value()
{
    return 12
}
