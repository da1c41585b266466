#!/usr/bin/env python3
"""Checks deploy/kubernetes on paper, since no cluster runs here: the
manifests parse, the Deployment runs the image that deploy/Containerfile
builds with its port, user, arguments and working directory, locks the
container down, mounts the flag's Secret as flag.txt where the kiosk reads
it, and sets memory for every session at its limit; the Service and the
autoscaler point at it; the image's kiosk-server takes kiosk-session's settings; the grace period covers a session. Exits 77 (skipped) without python3's yaml module."""
import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from containerfile import Image  # noqa: E402
from kiosk_client import check  # noqa: E402

SKIPPED = 77


def mebibytes(quantity):
    number, unit = re.fullmatch(r"(\d+)(Mi|Gi)", quantity).groups()
    return int(number) * (1024 if unit == "Gi" else 1)


def load(directory):
    import yaml
    documents = {}
    for name in sorted(os.listdir(directory)):
        with open(os.path.join(directory, name)) as f:
            for document in yaml.safe_load_all(f):
                documents[document["kind"]] = document
    return documents


def check_deployment(deployment, image):
    pod = deployment["spec"]["template"]["spec"]
    check(deployment["spec"]["selector"]["matchLabels"].items() <=
          deployment["spec"]["template"]["metadata"]["labels"].items(), "the selector")
    (container,) = pod["containers"]
    check(container["image"] == image.tag, "the image is the one deploy/Containerfile builds")
    check(container["args"] == image.cmd, "the session's limits agree with the image's CMD")
    (port,) = container["ports"]
    check(port["containerPort"] == image.port and port["protocol"] == "TCP",
          "the port is the image's")
    check(image.option(image.entrypoint, "--port") == str(image.port),
          "the server listens on the exposed port")

    uid, gid = (int(n) for n in image.user.split(":"))
    context = pod["securityContext"]
    check(context["runAsNonRoot"] and context["runAsUser"] == uid and
          context["runAsGroup"] == gid and uid != 0, "the image's unprivileged user")
    locked = container["securityContext"]
    check(locked["readOnlyRootFilesystem"] and not locked["allowPrivilegeEscalation"] and
          not locked.get("privileged", False) and locked["capabilities"]["drop"] == ["ALL"],
          "a read-only root, no privilege escalation, no capabilities")

    (mount,) = container["volumeMounts"]
    (volume,) = pod["volumes"]
    check(mount["name"] == volume["name"] and mount["readOnly"], "the flag's volume, read-only")
    check(mount["mountPath"] == image.workdir, "the flag lands in the sessions' directory")
    check(volume["secret"]["items"] == [{"key": "flag.txt", "path": "flag.txt"}],
          "the Secret's key is mounted as flag.txt")

    sessions = int(image.option(container["args"], "--sessions"))
    memory = int(image.memory)
    limits = container["resources"]["limits"]
    check(mebibytes(limits["memory"]) >= sessions * memory,
          "memory for %d sessions at %d MB, got %s" % (sessions, memory, limits["memory"]))
    check("cpu" in limits and "cpu" in container["resources"]["requests"], "CPU limits")
    # A stop lets each session in flight run to its deadline, then the 5 s a
    # closed session waits for its player.
    timeout = int(image.option(container["args"], "--timeout"))
    check(pod["terminationGracePeriodSeconds"] >= timeout + 5,
          "the grace period covers a whole session of %d s" % timeout)
    probe = container["readinessProbe"]["tcpSocket"]["port"]
    check(probe in (port["name"], port["containerPort"]), "the readiness probe's port")
    return port


def check_server_settings(session, image):
    """The image's CMD takes kiosk-session's limit per source and time limit."""
    text = subprocess.run([session, "--check"], capture_output=True, text=True, check=True,
                          timeout=30).stdout
    settings = dict(line.split(" ", 1) for line in text.splitlines())

    def default(name):
        return settings[name]

    check(image.option(image.cmd, "--per-source") == default("--per-source"),
          "sessions per address as kiosk-session's default")
    check(image.option(image.cmd, "--timeout") == default("--timeout"),
          "the time limit as kiosk-session's default")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--deploy", required=True)
    parser.add_argument("--session", required=True)
    args = parser.parse_args()
    try:
        import yaml  # noqa: F401
    except ImportError:
        print("python3's yaml module is absent: skipped")
        return SKIPPED
    image = Image(os.path.join(args.deploy, "Containerfile"))
    manifests = load(os.path.join(args.deploy, "kubernetes"))
    deployment = manifests["Deployment"]
    port = check_deployment(deployment, image)
    check_server_settings(args.session, image)

    service = manifests["Service"]
    (service_port,) = service["spec"]["ports"]
    check(service["spec"]["selector"].items() <=
          deployment["spec"]["template"]["metadata"]["labels"].items(), "the Service's pods")
    check(service_port["targetPort"] in (port["name"], port["containerPort"]) and
          service_port["port"] == image.port, "the Service's ports")
    check(service["spec"]["externalTrafficPolicy"] == "Local",
          "players' own addresses reach the limit per address")

    autoscaler = manifests["HorizontalPodAutoscaler"]["spec"]
    check(autoscaler["scaleTargetRef"]["kind"] == "Deployment" and
          autoscaler["scaleTargetRef"]["name"] == deployment["metadata"]["name"],
          "the autoscaler scales the Deployment")
    (metric,) = autoscaler["metrics"]
    check(metric["resource"]["name"] == "cpu", "the autoscaler follows CPU")
    print("deploy/kubernetes agrees with deploy/Containerfile")
    return 0


if __name__ == "__main__":
    sys.exit(main())
