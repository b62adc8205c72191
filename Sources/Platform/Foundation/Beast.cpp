// Beast and Asio's TLS layer are built with separate compilation: their implementations are
// compiled here, once, for the whole program (every other file sees only declarations).
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
