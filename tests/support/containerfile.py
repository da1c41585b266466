"""What deploy/Containerfile's image declares: entry point and arguments,
user, working directory, exposed ports, health check, the tag its build
command gives, and the memory limit (build argument MEMORY) that the probe
checks and its sessions run under. For the tests that hold the image, the
engine that builds it and the cluster's manifests to one another."""
import json
import re


class Image:
    def __init__(self, path):
        with open(path) as f:
            self.text = f.read()
        final = self.text[self.text.rindex("\nFROM "):]
        self.base = re.search(r"^FROM (\S+)", final, re.MULTILINE).group(1)
        self.entrypoint = json.loads(self._instruction(final, "ENTRYPOINT"))
        self.cmd = json.loads(self._instruction(final, "CMD"))
        self.user = self._instruction(final, "USER")
        self.workdir = self._instruction(final, "WORKDIR")
        self.ports = [int(p) for p in re.findall(r"^EXPOSE (\d+)$", final, re.MULTILINE)]
        self.port = self.ports[0]
        self.healthcheck = json.loads(re.search(r"^HEALTHCHECK .*CMD (\[.+\])$", final,
                                                re.MULTILINE).group(1))
        # The commands its header gives, which the README gives too.
        self.commands = re.findall(r"^#   ((?:podman|deploy/).+)$", self.text, re.MULTILINE)
        self.tag = re.search(r"podman build .* -t (\S+)", self.text).group(1)
        self.memory = re.search(r"^ARG MEMORY=(\d+)$", self.text, re.MULTILINE).group(1)

    @staticmethod
    def _instruction(stage, name):
        found = re.findall(r"^%s (.+)$" % name, stage, re.MULTILINE)
        if len(found) != 1:
            raise AssertionError("the final stage holds %d %s lines" % (len(found), name))
        return found[0].strip()

    def option(self, words, name):
        """The value after `name` in a list of arguments."""
        return words[words.index(name) + 1]
