"""The soak run of the manager daemon; scripts/soak is its command."""
