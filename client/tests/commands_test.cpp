// Tests of the document client: commands.
