"""Faults and load against the real program in the harness's private session: killed around
its quit, many second launches at once, a desktop without its services, a configuration
folder it cannot write, and its renderer killed under it."""
